// The tree window built in-process for a test, and destroyed with it.
#pragma once

#include <windows.h>

#include "app/main.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"

struct TTreeWindow {
    TfrmMain* form = nullptr;
    TTreeWindow() {
        RegisterGifImage();
        form = new TfrmMain(&vcl::Application());
        frmMain = form;
    }
    ~TTreeWindow() { delete form; }
    TTreeWindow(const TTreeWindow&) = delete;
    TTreeWindow& operator=(const TTreeWindow&) = delete;
    HWND Handle() const { return form->Handle(); }
    RECT Rect() const {
        RECT r;
        GetWindowRect(form->Handle(), &r);
        return r;
    }
};
