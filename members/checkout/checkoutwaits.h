#pragma once
// The pauses of the check-out and check-in dialogs: a temporary user's
// terminal told to log off gets 500 ms before the center is asked to
// close his account, a member's terminal told to log off gets 2000 ms. Tests set them
// to 0. During a pause the dialog's buttons are off, so that nothing is
// pressed twice, and the window keeps painting.

class QWidget;

namespace nomi::members {

struct CheckOutWaits {
    int beforeRefundMs = 500;
    int afterLogoffMs = 2000;
};

CheckOutWaits& checkOutWaits();

// Waits `milliseconds` with the dialog's buttons off (0: no wait).
void PauseWithButtonsOff(QWidget* dialog, int milliseconds);

} // namespace nomi::members
