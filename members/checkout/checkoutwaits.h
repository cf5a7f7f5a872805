#pragma once
// The pauses of the check-out and check-in dialogs: after a temporary
// user's account was closed his terminal gets time to log off (500 ms)
// before its record is cleared, after a member's terminal was told to log
// off the dialogs give it 2000 ms. Tests set them
// to 0. During a pause the dialog's buttons are off, so that nothing is
// pressed twice, and the window keeps painting.

class QWidget;

namespace nomi::members {

struct CheckOutWaits {
    int afterRefundMs = 500;
    int afterLogoffMs = 2000;
};

CheckOutWaits& checkOutWaits();

// Waits `milliseconds` with the dialog's buttons off (0: no wait).
void PauseWithButtonsOff(QWidget* dialog, int milliseconds);

} // namespace nomi::members
