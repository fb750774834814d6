// The application's message loop from start to end. Ending the loop is once per process, so
// ctest runs each test here in a process of its own (see CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vcl/Application.h"
#include "vcl/Forms.h"
#include "vcl/Threads.h"

using namespace vcl;

namespace {

// Asks the main thread, from a worker, until the answer is yes (or about 15 s have passed).
template <class Query>
bool WaitOnMain(Query query) {
    for (int i = 0; i < 1500; ++i) {
        bool yes = false;
        TThread::Synchronize([&] { yes = query(); });
        if (yes)
            return true;
        Sleep(10);
    }
    return false;
}

class ApplicationRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (ApplicationTerminated())
            GTEST_SKIP() << "the loop of this process has ended already: run in a new process";
        form_ = Application().CreateForm<TForm>();
        form_->SetBorderStyle(TFormBorderStyle::bsNone);
        form_->SetBounds(20, 20, 60, 60);
        form_->OnShow = [this](TObject*) { ++shows_; };
        form_->OnCloseQuery = [this](TObject*, bool& canClose) {
            ++closeQueries_;
            canClose = allowClose_;
        };
    }

    // Ends the loop so that a failing test does not hang.
    static void GiveUp(const char* why) {
        ADD_FAILURE() << why;
        Application().Terminate();
    }

    TForm* form_ = nullptr;
    int shows_ = 0;
    int closeQueries_ = 0;
    bool allowClose_ = false;
};

TEST_F(ApplicationRun, ClosingTheMainFormEndsTheLoopUnlessTheCloseQueryRefuses) {
    ASSERT_EQ(Application().MainForm(), form_);
    bool stillRunningAfterRefusal = false;
    std::thread user([&] {
        if (!WaitOnMain([&] { return form_->Visible(); }))
            return GiveUp("the form was never shown");
        HWND hwnd = nullptr;
        TThread::Synchronize([&] { hwnd = form_->Handle(); });
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        if (!WaitOnMain([&] { return closeQueries_ == 1; }))
            return GiveUp("WM_CLOSE did not ask the close query");
        TThread::Synchronize([&] {
            stillRunningAfterRefusal = !Application().Terminated() && form_->Visible();
            allowClose_ = true;
        });
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    Application().Run();
    user.join();
    EXPECT_TRUE(stillRunningAfterRefusal);
    EXPECT_EQ(closeQueries_, 2);
    EXPECT_EQ(shows_, 1);
    EXPECT_TRUE(Application().Terminated());
    EXPECT_TRUE(ApplicationTerminated());
}

TEST_F(ApplicationRun, TerminateFromAnotherThreadEndsTheLoop) {
    std::thread worker([&] {
        if (!WaitOnMain([&] { return form_->Visible(); }))
            ADD_FAILURE() << "the form was never shown";
        Application().Terminate();
    });
    Application().Run();
    worker.join();
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(closeQueries_, 0);
    EXPECT_TRUE(IsWindowVisible(Application().Handle())) << "Run shows the taskbar window";
}

} // namespace
