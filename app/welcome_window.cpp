/*
 * Shows the welcome window and hands over to the wizard window. The constructor lays the window
 * out, builds the START button and a one-second timer, and shows it. The open handler registered
 * on Quorin1::open_handler() sets the backdrop, turns on auto-quit and restarts the timer at 2000
 * ms. Whichever fires first, the timer or the button, shows the wizard window and closes this one.
 */
#include "app/welcome_window.h"

#include "app/app.h"
#include "app/wizard_window.h"
#include "platform/timer.h"
#include "ui/pictures.h"
#include "ui/window_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace app {

namespace {

// A namespace-scope initialiser binds the handler before main runs.
const bool openHandlerBound = [] {
    Quorin1::open_handler() = [](Quorin1& w) { w.Event_Open(); };
    return true;
}();

}  // namespace

Quorin1::Quorin1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    Q_UNUSED(openHandlerBound);
    Layout();
    CreateControls();
    show();
}

void Quorin1::Layout()
{
    setBackdrop(ui::bgwelcome());
    setWindowTitle(QStringLiteral("Welcome"));
    setFixedSize(499, 150);
    // Centres the window on the primary screen's free area; with no screen it stays where it was
    // placed.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Quorin1::CreateControls()
{
    _CreateControls0();
}

void Quorin1::_CreateControls0()
{
    BTN_Next = new QPushButton(QStringLiteral("START"), this);
    BTN_Next->setObjectName(QStringLiteral("BTN_Next"));
    BTN_Next->setGeometry(438, 127, 60, 22);
    QFont font = BTN_Next->font();
    font.setPointSize(12);
    BTN_Next->setFont(font);
    BTN_Next->setFocusPolicy(Qt::NoFocus);
    connect(BTN_Next, &QPushButton::clicked, this, &Quorin1::BTN_Next_Action);

    Timer1 = new platform::Timer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setMode(1);
    Timer1->setPeriod(1000);
    Timer1->setEnabled(true);
    connect(Timer1, &platform::Timer::action, this, &Quorin1::Timer1_Action);
}

void Quorin1::setBackdrop(const QPixmap& picture)
{
    backdrop_ = picture;
    update();
}

void Quorin1::Event_Open()
{
    setBackdrop(ui::bgwelcome());
    App::setAutoQuit();
    Timer1->setPeriod(2000);
    Timer1->setEnabled(true);
    Timer1->Reset();
}

void Quorin1::Timer1_Action()
{
    // Disabling the timer first means a later tick cannot start the handover a second time.
    Timer1->setEnabled(false);
    Timer1->setMode(0);
    showWizardWindow();
    close();
}

void Quorin1::BTN_Next_Action()
{
    Timer1->setEnabled(false);
    hide();
    showWizardWindow();
    close();
}

void Quorin1::closeEvent(QCloseEvent* event)
{
    handleClose(event);
}

void Quorin1::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system, so the title-bar buttons are stripped on each
    // show the program itself makes.
    if (!event->spontaneous())
        ui::no_title_bar_buttons(*this);
    QWidget::showEvent(event);
}

void Quorin1::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A null backdrop, such as one from a missing file, leaves only the default background.
    if (!backdrop_.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, backdrop_);
    }
}

}  // namespace app
