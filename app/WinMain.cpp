// The program entry: the modules, the application, the tree window, the message loop.
#include <windows.h>

#include <commctrl.h>

#include "app/main.h"
#include "app/internal.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RestrictDllSearchToSystem();
    // The system's look for menus and tooltips.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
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
