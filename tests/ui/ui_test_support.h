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

// The open handler's part that this library provides: origins saved, lists
// set up, page 0 shown.
inline ui::Main& opened_main()
{
    ui::Main& w = ui::Main::instance();
    w.PH3_Y_ORG = w.caption(3)->y();
    w.PH6_Y_ORG = w.caption(6)->y();
    w.PH7_Y_ORG = w.caption(7)->y();
    w.Set_Window_PW_STR_Y_ORG = ui::Set_Window::instance().StaticText4->y();
    for (const char* name : {"PH2_Canvas", "PH3_Canvas", "PH4_Canvas", "PH5_Canvas", "PH6_Canvas", "PH7_Canvas",
                             "PH8_Canvas"})
        w.find(QString::fromLatin1(name))->move(250, 90);
    w.find(u"PH9_Canvas")->move(w.ListBox1->pos());
    for (int entry : {8, 9}) {
        w.ball(entry)->move(w.ball(4)->x(), w.ball(entry)->y());
        w.caption(entry)->move(w.caption(4)->x(), w.caption(entry)->y());
    }
    auto* title = w.Title_Text;
    title->move(title->x() - 20, title->y());
    w.move_to_phase(0);
    w.setup_unit_list();
    w.setup_disk_list();
    return w;
}

}  // namespace ui_test
