/*
 * Builds the fonts, text colours and three small widgets the windows use. Fonts are assembled from
 * ordered family lists with pixel sizes. Canvas paints a backdrop and an optional double outline.
 * TextArea emits textEdited() only when the plain text really changes outside its own setText(),
 * which it marks with setting_ and remembers in last_. BusyWheel steps a twelve-spoke wheel on an
 * 80 ms timer that runs only while the wheel is shown.
 */
#include "ui/widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTextDocument>

namespace ui {

namespace {

// The families are tried in order, and the SansSerif hint covers a system with none of them. Sizes
// are set in pixels, not points.
QFont font_of(const QStringList& families, int size, bool bold)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont system_font(int size, bool bold)
{
    static const QStringList families{QStringLiteral("Lucida Grande"), QStringLiteral("Helvetica Neue"),
                                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    // Any size of 0 or below picks the default, so system_font() gives 12 px.
    return font_of(families, size > 0 ? size : system_font_default_size, bold);
}

QFont small_system_font(int size, bool bold)
{
    static const QStringList families{QStringLiteral("Lucida Grande"), QStringLiteral("Helvetica Neue"),
                                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial")};
    // Only the narrow Liberation family and the 11 px default differ from system_font().
    return font_of(families, size > 0 ? size : small_system_font_default_size, bold);
}

void set_text_colour(QWidget* w, QRgb rgb)
{
    QPalette palette = w->palette();
    const QColor colour = QColor::fromRgb(rgb);
    // All three groups are set, so the colour holds while the window is inactive or the label is
    // disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    w->setPalette(palette);
}

QRgb text_colour(const QWidget* w)
{
    // The mask drops alpha, so the result compares equal to the 0xRRGGBB value given to
    // set_text_colour.
    return w->palette().color(QPalette::Active, QPalette::WindowText).rgb() & 0xFFFFFFu;
}

// ---- Canvas

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::setBackdrop(const QPixmap& picture)
{
    backdrop_ = picture;
    update();
}

void Canvas::setFramed(bool framed)
{
    framed_ = framed;
    update();
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!backdrop_.isNull())
        painter.drawPixmap(0, 0, backdrop_);
    if (framed_) {
        // Two rounded outlines, the outer one darker, corner arcs 15 x 15.
        painter.setRenderHint(QPainter::Antialiasing);
        const int w = width();
        const int h = height();
        QPen pen(QColor(0xB3B3B3), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A 2 px pen is centred on a rectangle inset by 1, so the stroke covers the outermost
        // pixels. A radius of 7.5 gives 15 x 15 corner arcs.
        painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 7.5, 7.5);
        pen.setColor(QColor(0xE6E6E6));
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(3, 3, w - 6, h - 6), 7.5, 7.5);
    }
}

// ---- TextArea

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    // A layout or format change also reports changed contents; only a change
    // of the text itself, not made by setText(), counts as an edit.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // While setText() runs, nothing is reported.
        if (setting_)
            return;
        QString now = toPlainText();
        // Layout or format changes leave the plain text equal to last_ and are dropped here.
        if (now == last_)
            return;
        last_ = std::move(now);
        emit textEdited();
    });
}

void TextArea::setText(const QString& text)
{
    setting_ = true;
    QPlainTextEdit::setPlainText(text);
    // last_ takes the text as the document stores it, so later comparisons match what
    // toPlainText() returns.
    last_ = toPlainText();
    setting_ = false;
}

// ---- BusyWheel

BusyWheel::BusyWheel(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The step wraps through 0..11, so one full turn takes 12 x 80 = 960 ms.
        step_ = (step_ + 1) % 12;
        update();
    });
}

void BusyWheel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0 - 1;
    // The spokes run from 45% of the outer radius out to the edge.
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (step_ - i + 12) % 12;
        QColor colour(0x40, 0x40, 0x40);
        colour.setAlphaF(1.0 - age / 13.0);
        painter.setPen(QPen(colour, side / 12.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
}

void BusyWheel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only while the wheel is shown, so a hidden wheel costs no repaints.
    timer_.start();
}

void BusyWheel::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

}  // namespace ui
