#include "wizard/nav_input.h"

#include "platform/clock.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

namespace wizard {

namespace {

constexpr qint64 never = std::numeric_limits<qint64>::min();

bool is_return(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The keys that may press a push button (Return and Enter do on some
// platforms' themes).
bool presses_button(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Space || key->key() == Qt::Key_Select || is_return(key);
}

template <class T>
void keep(QList<QPointer<T>>& list, T* item, QObject* filter)
{
    list.removeAll(nullptr);
    if (!item || list.contains(item))
        return;
    list.append(item);
    item->installEventFilter(filter);
}

}  // namespace

NavigationInput::NavigationInput(QObject* parent) : QObject(parent) {}

void NavigationInput::watchButton(QAbstractButton* button)
{
    if (!button || buttons_.contains(button))
        return;
    keep(buttons_, button, this);
    // QApplication would focus the button on every press before this filter
    // sees it; the filter gives the focus instead, to the presses that act.
    const Qt::FocusPolicy policy = button->focusPolicy();
    if (policy & Qt::ClickFocus) {
        click_focus_.removeAll(nullptr);
        click_focus_.append(button);
        button->setFocusPolicy((policy & Qt::TabFocus) ? Qt::TabFocus : Qt::NoFocus);
    }
}

void NavigationInput::watchReturn(QWidget* field)
{
    keep(return_fields_, field, this);
}

void NavigationInput::watchDoubleClick(QWidget* area)
{
    keep(double_click_areas_, area, this);
}

void NavigationInput::pageShown()
{
    ++visit_;
    shown_at_ = platform::clock().nowMs();
    // A press made on the page before is not finished on this one: the
    // button comes up, and one still held by the mouse stays up until it is
    // let go (QAbstractButton would go down again as the pointer moves).
    for (const QPointer<QAbstractButton>& button : std::as_const(buttons_)) {
        if (button && button->isDown())
            button->setDown(false);
    }
    held_ = mouse_down_on_;
}

bool NavigationInput::takeButtonPress(QAbstractButton* button, QMouseEvent* press)
{
    if (press->button() == Qt::LeftButton) {
        if (held_ == button)
            held_ = nullptr;
        if (!take(mouse_, QGuiApplication::styleHints()->mouseDoubleClickInterval()))
            return false;
        mouse_down_on_ = button;
    }
    // The focus a click gives, as QApplication gives it: on a real press of
    // an enabled button.
    if (press->spontaneous() && button->isEnabled() && click_focus_.contains(button))
        button->setFocus(Qt::MouseFocusReason);
    return true;
}

bool NavigationInput::take(Burst& burst, qint64 interval_ms)
{
    const qint64 now = platform::clock().nowMs();
    if (burst.last == never || now - burst.last > interval_ms)
        burst.started = now;
    burst.last = now;
    return shown_at_ == never || burst.started - shown_at_ >= queued_ms;
}

bool NavigationInput::eventFilter(QObject* watched, QEvent* event)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const auto is = [watched](const auto& list) {
        for (const auto& item : list)
            if (item == watched)
                return true;
        return false;
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (is(buttons_))
            return !takeButtonPress(static_cast<QAbstractButton*>(watched), mouse);
        const bool double_click = event->type() == QEvent::MouseButtonDblClick;
        if (mouse->button() != Qt::LeftButton || !double_click || !is(double_click_areas_))
            return false;
        return !take(mouse_, hints->mouseDoubleClickInterval());
    }
    case QEvent::MouseMove: {
        // A button held across a page switch does not go down again.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return held_ && held_ == watched && (mouse->buttons() & Qt::LeftButton);
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !is(buttons_))
            return false;
        if (mouse_down_on_ == watched)
            mouse_down_on_ = nullptr;
        if (held_ == watched) {
            // Let go: the button is up, so the release clicks nothing.
            held_ = nullptr;
            static_cast<QAbstractButton*>(watched)->setDown(false);
        }
        return false;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(is(buttons_) && presses_button(key)) && !(is(return_fields_) && is_return(key)))
            return false;
        const bool acts = take(keys_, hints->keyboardInputInterval());
        return key->isAutoRepeat() || !acts;
    }
    default:
        return false;
    }
}

}  // namespace wizard
