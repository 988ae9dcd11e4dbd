#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

// A label sheet on screen: the page image at one of three zooms (the whole sheet fitted into
// the view, 100 %: one page pixel per screen pixel, 200 %), or, where no sheet is drawn, a text
// saying why. Scroll bars appear when the sheet is larger than the view.
class SheetView : public QWidget {
    Q_OBJECT

public:
    enum class Zoom { Fit, Actual, Double };

    // name: what the view shows, for screen readers ("Single Mode sheet").
    SheetView(const QString &name, QWidget *parent = nullptr);

    void showPage(const QImage &page);
    void showMessage(const QString &text);

    const QImage &page() const { return m_page; } // null while a message is shown
    QString message() const;

    void setZoom(Zoom zoom);
    Zoom zoom() const { return m_zoom; }
    // Screen pixels per page pixel at the present zoom and view size.
    double scale() const;

    // The page as the view shows it now (for screenshots and tests).
    QImage shownImage() const;

private:
    class Canvas;
    void layoutCanvas();

    QImage m_page;
    Zoom m_zoom = Zoom::Fit;
    QButtonGroup *m_zoomButtons;
    QStackedWidget *m_stack;
    QScrollArea *m_scroll;
    Canvas *m_canvas;
    QLabel *m_message;

protected:
    void resizeEvent(QResizeEvent *event) override;
};
