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
    keep(buttons_, button, this);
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
    // A press made on the page before is not finished on this one.
    for (const QPointer<QAbstractButton>& button : std::as_const(buttons_)) {
        if (button && button->isDown())
            button->setDown(false);
    }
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
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool double_click = event->type() == QEvent::MouseButtonDblClick;
        if (!is(buttons_) && !(double_click && is(double_click_areas_)))
            return false;
        return !take(mouse_, hints->mouseDoubleClickInterval());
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
