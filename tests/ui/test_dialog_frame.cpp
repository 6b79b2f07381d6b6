// Where the progress dialogs stand: above the wizard window, for good.
#include "ui_test_support.h"

#include <QCloseEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

using ui_test::WindowTest;

TEST_F(WindowTest, ProgressDialogsStayAboveTheWizardWindowAndOnlyCodeClosesThem)
{
    ui::Main& main = ui_test::opened_main();
    // The same checks run on both dialog singletons through their common ProgressDialog base.
    for (ui::ProgressDialog* dialog :
         {static_cast<ui::ProgressDialog*>(&ui::Set_Window::instance()),
          static_cast<ui::ProgressDialog*>(&ui::FW_Window::instance())}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        EXPECT_EQ(dialog->windowType(), Qt::Dialog);
        dialog->show();
        ASSERT_NE(dialog->windowHandle(), nullptr);
        // A transient parent equal to the main window's handle is what keeps each dialog above the
        // wizard window.
        EXPECT_EQ(dialog->windowHandle()->transientParent(), main.windowHandle());

        // What a window manager's close asks for; the dialog stays.
        QCloseEvent fromOutside;
        // Marked spontaneous, the event looks as if it came from the window system, so takeClose
        // refuses it and leaves it ignored. An event built in code is not spontaneous, and
        // takeClose takes it.
        QSpontaneKeyEvent::setSpontaneous(&fromOutside);
        EXPECT_FALSE(ui::ProgressDialog::takeClose(&fromOutside));
        EXPECT_FALSE(fromOutside.isAccepted());
        QCloseEvent fromCode;
        EXPECT_TRUE(ui::ProgressDialog::takeClose(&fromCode));
    }
    ui::Set_Window::instance().close();
    // After close the dialog is gone, not merely hidden, so existing() reads null.
    EXPECT_EQ(ui::Set_Window::existing(), nullptr);
}
