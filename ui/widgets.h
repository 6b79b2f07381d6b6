// The small widget kinds the windows are built from, beyond Qt's own.
#pragma once

#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace ui {

// Fonts: "system" for most text, "small system" for two navigation buttons.
// A size of 0 means the kind's default size. Sizes are pixels.
QFont system_font(int size = 0, bool bold = false);
QFont small_system_font(int size = 0, bool bold = false);
inline constexpr int system_font_default_size = 12;
inline constexpr int small_system_font_default_size = 11;

// Text colour of a label (0xRRGGBB), for every state of the label.
void set_text_colour(QWidget* w, QRgb rgb);
QRgb text_colour(const QWidget* w);

// A plain area that other controls sit on. It draws its backdrop picture at
// its top-left corner and, when framed, the page frame: a double rounded
// outline along its edges. Takes no keyboard focus.
class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);

    void setBackdrop(const QPixmap& picture);
    QPixmap backdrop() const { return backdrop_; }
    void setFramed(bool framed);
    bool isFramed() const { return framed_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap backdrop_;
    bool framed_ = false;
};

// A multi-line plain-text field that tells user edits apart from text set by
// code: textEdited() follows only typing, pasting, cutting, dropping, undo
// and redo; setText() and setPlainText() through this class stay silent.
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextArea(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    void setPlainText(const QString& text) { setText(text); }

signals:
    void textEdited();

private:
    bool setting_ = false;
    QString last_;
};

// An indeterminate busy wheel; it turns only while shown.
class BusyWheel : public QWidget {
    Q_OBJECT
public:
    explicit BusyWheel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace ui
