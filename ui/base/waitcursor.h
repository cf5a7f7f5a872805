#pragma once
// The wait cursor for the length of a step (a center request, a scan): set
// when the object is made, restored when it goes. Does nothing in a program
// without a GUI application.

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_set = false;
};
