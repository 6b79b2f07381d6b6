// A fixture that gives each test fresh windows and closes them afterwards.
#pragma once

#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"

#include <QLabel>

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace ui_test {

// Closes every window of the wizard and lets the closed ones be deleted.
inline void close_all_windows()
{
    ui::Main::open_handler() = nullptr;
    ui::Main::close_handler() = nullptr;
    ui::Set_Window::open_handler() = nullptr;
    ui::FW_Window::open_handler() = nullptr;
    if (auto* w = ui::Main::existing())
        w->close();
    if (auto* w = ui::Set_Window::existing())
        w->close();
    if (auto* w = ui::FW_Window::existing())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { close_all_windows(); }
    void TearDown() override { close_all_windows(); }
};

// The wizard window laid out as its open handler lays it out: pages placed,
// origins saved, lists set up, page 0 shown.
inline ui::Main& opened_main()
{
    ui::Main& w = ui::Main::instance();
    w.lay_out();
    return w;
}

}  // namespace ui_test
