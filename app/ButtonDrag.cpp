// Dragging the tree with the right or middle button. The system's move loop ends on the left
// button's release only (Windows and Wine alike); started by another button it would go on
// after that button is up, and the tree would follow the pointer with no button held. So the
// tree follows the pointer itself, under the mouse capture, until the button is released.
#include <windows.h>

#include <windowsx.h>

#include <cstdlib>

#include "app/main.h"
#include "app/internal.h"

using namespace vcl;

void TfrmMain::StartButtonDrag(TMouseButton button) {
    const DWORD at = GetMessagePos();
    buttonDrag_ = TButtonDrag{};
    buttonDrag_.active = true;
    buttonDrag_.releaseMessage = button == TMouseButton::mbRight ? WM_RBUTTONUP : WM_MBUTTONUP;
    buttonDrag_.heldFlag = button == TMouseButton::mbRight ? MK_RBUTTON : MK_MBUTTON;
    buttonDrag_.pointerFrom = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    buttonDrag_.treeFrom = {Left(), Top()};
    // The press has given the window the capture already; the release must reach it even
    // when the pointer has left the tree's outline.
    if (GetCapture() != Handle())
        SetCapture(Handle());
}

void TfrmMain::ButtonDragMessage(const TMessage& message) {
    const DWORD at = GetMessagePos();
    const POINT pointer{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (message.Msg == WM_MOUSEMOVE) {
        // A release that never arrived (taken by another program, say) ends the drag at the
        // first move without the button.
        if (!(message.WParam & buttonDrag_.heldFlag)) {
            EndButtonDrag();
            return;
        }
        FollowPointer(pointer);
    } else if (message.Msg == buttonDrag_.releaseMessage) {
        FollowPointer(pointer);
        // The release lets the capture go in the usual way, after this.
        buttonDrag_.active = false;
    } else if (message.Msg == WM_CAPTURECHANGED) {
        EndButtonDrag();
    }
}

void TfrmMain::FollowPointer(POINT pointer) {
    const int dx = pointer.x - buttonDrag_.pointerFrom.x;
    const int dy = pointer.y - buttonDrag_.pointerFrom.y;
    // A click that wobbles by a pixel is still a click (and a right click opens the menu).
    if (!buttonDrag_.moving && std::abs(dx) <= GetSystemMetrics(SM_CXDRAG) / 2 &&
        std::abs(dy) <= GetSystemMetrics(SM_CYDRAG) / 2)
        return;
    buttonDrag_.moving = true;
    SetWindowPos(Handle(), nullptr, buttonDrag_.treeFrom.x + dx, buttonDrag_.treeFrom.y + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::EndButtonDrag() {
    if (!buttonDrag_.active)
        return;
    buttonDrag_.active = false;
    if (GetCapture() == Handle())
        ReleaseCapture();
}
