/*
 * Shows a page image at one of three zooms, or a message in its place. SheetView holds the page
 * and the zoom and works out the scale, and its Canvas paints at that scale. New pages, zoom
 * changes and, when fitted, resizes go through layoutCanvas(), which sizes the canvas before
 * handing it the page. A null m_page means that a message is shown; a zoom chosen meanwhile takes
 * effect with the next page.
 */
#include "SheetView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Paints the page at a scale; the scaled picture of the fitted zoom is kept until the page or
// the size changes.
class SheetView::Canvas : public QWidget {
public:
    explicit Canvas(QWidget *parent)
        : QWidget(parent)
    {
        // Qt no longer clears the background before painting, so paintOn() must fill the whole
        // area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setPage(const QImage &page, double scale)
    {
        m_page = page;
        m_scale = scale;
        // paintOn() compares only sizes, so a new page of the same size would otherwise be drawn
        // from the old picture.
        m_cached = QPixmap();
        update();
    }

    double scale() const { return m_scale; }

    // Paints the whole canvas, including parts scrolled out of view, by the same path as the
    // screen.
    QImage rendered() const
    {
        QImage out(size(), QImage::Format_RGB32);
        QPainter painter(&out);
        paintOn(painter, rect());
        return out;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        paintOn(painter, event->rect());
    }

private:
    void paintOn(QPainter &painter, const QRect &area) const
    {
        painter.fillRect(area, palette().window());
        if (m_page.isNull())
            return;
        const QSize shown(int(std::lround(m_page.width() * m_scale)), int(std::lround(m_page.height() * m_scale)));
        // A very flat page can round to nothing: a height of 1 at scale 0.3 gives 0.
        if (shown.isEmpty())
            return;
        // Centres the page in the canvas: 400 pixels shown in a canvas 500 wide start at 50.
        const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        if (m_scale < 1) {
            // Fitted: scaled once, smoothly, so the modules stay readable at a glance.
            if (m_cached.size() != shown)
                m_cached = QPixmap::fromImage(m_page.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            painter.drawPixmap(target.topLeft(), m_cached);
            return;
        }
        // Enlarged: each page pixel a sharp square, only the part that is exposed.
        const QRect exposed = area.intersected(target);
        if (exposed.isEmpty())
            return;
        // Converts the exposed part back to page pixels. At scale 2, a strip 60 wide that starts
        // 100 from the page's left edge comes from page pixels 50 to 80.
        const QRectF source((exposed.left() - target.left()) / m_scale, (exposed.top() - target.top()) / m_scale,
                            exposed.width() / m_scale, exposed.height() / m_scale);
        painter.drawImage(QRectF(exposed), m_page, source);
    }

    QImage m_page;
    double m_scale = 1;
    mutable QPixmap m_cached;
};

namespace {

QToolButton *zoomButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

} // namespace

SheetView::SheetView(const QString &name, QWidget *parent)
    : QWidget(parent), m_zoomButtons(new QButtonGroup(this)), m_stack(new QStackedWidget(this)),
      m_scroll(new QScrollArea), m_canvas(new Canvas(m_scroll)), m_message(new QLabel)
{
    setAccessibleName(name);
    auto *zoomRow = new QHBoxLayout;
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->addWidget(new QLabel(QStringLiteral("Zoom:"), this));
    const struct {
        const char *text;
        const char *name;
        Zoom zoom;
    } zooms[] = {{"Fit", "Zoom: whole sheet", Zoom::Fit},
                 {"100 %", "Zoom: 100 %, one sheet pixel per screen pixel", Zoom::Actual},
                 {"200 %", "Zoom: 200 %", Zoom::Double}};
    for (const auto &z : zooms) {
        QToolButton *button = zoomButton(QString::fromUtf8(z.text), QString::fromUtf8(z.name), this);
        // The button's id is the Zoom value itself, which lets setZoom() find the button and the
        // click handler cast the id back.
        m_zoomButtons->addButton(button, int(z.zoom));
        zoomRow->addWidget(button);
    }
    zoomRow->addStretch();
    m_zoomButtons->button(int(Zoom::Fit))->setChecked(true);
    // idClicked comes from clicks, not from setChecked(), so setZoom() can tick the button without
    // calling itself again.
    connect(m_zoomButtons, &QButtonGroup::idClicked, this, [this](int id) { setZoom(Zoom(id)); });

    m_scroll->setWidget(m_canvas);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setAccessibleName(name);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAccessibleName(name);
    m_stack->addWidget(m_scroll);
    m_stack->addWidget(m_message);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(zoomRow);
    layout->addWidget(m_stack, 1);
    showMessage(QString());
}

void SheetView::showPage(const QImage &page)
{
    m_page = page;
    m_message->clear();
    m_stack->setCurrentWidget(m_scroll);
    layoutCanvas();
}

void SheetView::showMessage(const QString &text)
{
    m_page = QImage();
    m_message->setText(text);
    m_message->setAccessibleDescription(text);
    m_stack->setCurrentWidget(m_message);
    // Empties the canvas too, so shownImage() does not return the earlier page and scale() goes
    // back to 1.
    m_canvas->setPage(QImage(), 1);
}

QString SheetView::message() const
{
    return m_page.isNull() ? m_message->text() : QString();
}

void SheetView::setZoom(Zoom zoom)
{
    m_zoom = zoom;
    m_zoomButtons->button(int(zoom))->setChecked(true);
    layoutCanvas();
}

double SheetView::scale() const
{
    return m_canvas->scale();
}

QImage SheetView::shownImage() const
{
    return m_canvas->rendered();
}

void SheetView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The other zooms do not depend on the view's size.
    if (m_zoom == Zoom::Fit)
        layoutCanvas();
}

void SheetView::layoutCanvas()
{
    if (m_page.isNull())
        return;
    // The size without scroll bars, so bars left over from a larger zoom do not shrink the fit.
    const QSize view = m_scroll->maximumViewportSize();
    double scale = m_zoom == Zoom::Double ? 2.0 : 1.0;
    // A page of 1200 x 1000 in a view of 600 x 800 gives the least of 1, 0.5 and 0.8, so 0.5. The
    // 1.0 keeps a small page from being enlarged.
    if (m_zoom == Zoom::Fit)
        scale = std::min({1.0, double(view.width()) / m_page.width(), double(view.height()) / m_page.height()});
    // Fitted, the canvas fills the view and centres the page itself; otherwise it has the page's
    // scaled size and the scroll area centres or scrolls it.
    if (m_zoom == Zoom::Fit)
        m_canvas->resize(view);
    else
        m_canvas->resize(int(std::lround(m_page.width() * scale)), int(std::lround(m_page.height() * scale)));
    m_canvas->setPage(m_page, scale);
}
