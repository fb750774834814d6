// Closes that always get through: a close request, a log-off or the menu's Exit first ends
// the open context menu, the system's move loop or a button drag, then closes as usual.
#include <windows.h>

#include <exception>

#include "app/main.h"
#include "app/internal.h"
#include "vcl/Application.h"

using namespace vcl;

bool TfrmMain::EndBusyLoops() {
    EndButtonDrag();
    if (inMenuLoop_)
        EndMenu();
    // Return ends the move loop with the tree where it stands (Escape or a cancel would put
    // it back where the drag began).
    if (inMoveLoop_)
        PostMessageW(Handle(), WM_KEYDOWN, VK_RETURN, 0);
    return inMenuLoop_ || inMoveLoop_;
}

void TfrmMain::CloseWhenFree() {
    // Closing from inside the menu's or the move loop's dispatch would leave that loop
    // running over a closed window (under Wine the menu stays, and the close with it, until
    // someone dismisses it): the close waits until the loop has gone.
    if (EndBusyLoops()) {
        closePending_ = true;
        return;
    }
    closePending_ = false;
    Close();
}

void TfrmMain::BusyLoopEnded() {
    // Posted, not run here: the loop is still on its way out.
    if (closePending_ && !inMenuLoop_ && !inMoveLoop_)
        PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TfrmMain::SessionEnding(bool ends) {
    // The session ends whatever the tree answers: no box that nobody may click, the settings
    // saved if they can be, and yes. The open menu or a drag goes first, so that what is
    // saved is what the tree shows once they are gone.
    EndBusyLoops();
    try {
        SaveSettings();
    } catch (const std::exception&) {
    }
    // The system may end the process any time after its WM_ENDSESSION; the tree does not
    // wait for that, so one that is only told (an installer, say) is gone as well.
    if (ends)
        Application().Terminate();
}
