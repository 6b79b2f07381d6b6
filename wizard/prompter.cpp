// The real prompter: window-modal message boxes over the wizard window, the
// desktop's browser and the system beep. Nothing here runs a nested event
// loop: every answer arrives through the box's finished() signal.
#include "wizard/flow.h"

#include "ui/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace wizard {

namespace {

// Whether the modal `box` blocks the input of `window`: every other window
// for a box modal to the application; for a box modal to a window, the
// window it stands on, that one's own parents, and every window that stands
// on any of those (a progress dialog transient for the wizard window).
bool blocks(const QWidget* box, const QWindow* window)
{
    const QWindow* own = box->windowHandle();
    if (!own || window == own)
        return false;
    if (box->windowModality() == Qt::ApplicationModal) {
        for (const QWindow* w = window; w; w = w->transientParent()) {
            if (w == own)
                return false;  // one of the box's own windows
        }
        return true;
    }
    const QWidget* parent = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    for (const QWindow* p = parent ? parent->windowHandle() : nullptr; p; p = p->transientParent()) {
        for (const QWindow* w = window; w; w = w->transientParent()) {
            if (w == p)
                return true;
        }
    }
    return false;
}

// While the box is up, the keyboard stays with it: a window that it blocks
// takes no keys, so when one of them becomes the focus window (openbox gives
// a clicked window the focus, modal box or not) the box is raised and
// activated again. From the event loop, not from inside the focus change.
//
// Boxes up at once stand in a pile: the one opened last blocks those
// beneath it (they share the window they stand on), and only the top one
// keeps the keyboard; a box beneath does nothing while it is blocked, so no
// two boxes take the keyboard from each other. When the top one is
// answered, the box beneath is no longer blocked and takes the keyboard
// itself, whether or not a window manager hands it on.
class KeyboardKeeper final : public QObject {
public:
    explicit KeyboardKeeper(QMessageBox* box) : QObject(box), box_(box)
    {
        box->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            if (focused && !blocked_ && box_->isVisible() && blocks(box_, focused))
                take_keyboard_later();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == box_) {
            if (event->type() == QEvent::WindowBlocked) {
                blocked_ = true;
            } else if (event->type() == QEvent::WindowUnblocked) {
                blocked_ = false;
                take_keyboard_later();
            }
        }
        return false;
    }

private:
    void take_keyboard_later()
    {
        QTimer::singleShot(0, this, [this] {
            if (blocked_ || !box_->isVisible())
                return;
            box_->raise();
            box_->activateWindow();
        });
    }

    QMessageBox* box_;
    bool blocked_ = false;  // a box opened later stands over this one
};

void keep_keyboard(QMessageBox* box)
{
    new KeyboardKeeper(box);
}

class WidgetPrompter final : public Prompter {
public:
    void message(const QString& text, std::function<void()> dismissed) override
    {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, ui::Main::existing());
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)](int) {
            if (dismissed)
                dismissed();
        });
        keep_keyboard(box);
        box->open();
    }

    void confirm(const Confirmation& dialog, std::function<void(bool)> answered) override
    {
        auto* box = new QMessageBox(ui::Main::existing());
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        box->setText(dialog.message);
        box->setInformativeText(dialog.explanation);
        QPushButton* action = box->addButton(dialog.action_caption, QMessageBox::AcceptRole);
        QPushButton* cancel = box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(dialog.action_is_default ? action : cancel);
        box->setEscapeButton(cancel);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [box, cancel, answered = std::move(answered)](int) {
            if (answered)
                answered(box->clickedButton() != cancel);
        });
        keep_keyboard(box);
        box->open();
    }

    void beep() override { QApplication::beep(); }

    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

std::unique_ptr<Prompter> makeWidgetPrompter()
{
    return std::make_unique<WidgetPrompter>();
}

}  // namespace wizard
