// The program entry: the modules, the application, the tree window, the message loop.
#include <windows.h>

#include "app/main.h"
#include "app/internal.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"
#include "vcl/Threads.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RestrictDllSearchToSystem();
    vcl::ReleaseUnusedStack();
    // No common controls at start: a playing tree uses none, and under Wine 8 loading them
    // brings the theme's images in too (1.7 MB; playing_cost.py's memory column). The About
    // box loads them when it first opens.
    RegisterGifImage();

    vcl::TApplication& application = vcl::Application();
    application.SetTitle("Pinewhisk");
    try {
        frmMain = application.CreateForm<TfrmMain>();
    } catch (const std::exception& error) {
        application.ShowException(error);
        return 1;
    }
    application.Run();
    return 0;
}
