/*
 * Two event filters that change how existing widgets treat keys and drops, without subclassing
 * them. FieldKeys moves the focus between text fields on Tab and Enter and calls m_generate on
 * Ctrl+Enter. WorkbookDrop takes files dropped on the window or on its children that accept drops,
 * and passes them to one of two callbacks. In both, returning true ends the event there, while
 * false leaves it to the widget.
 */
#include "WindowAids.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextEdit>
#include <QWidget>

namespace {

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The next widget along the window's focus chain that Tab could reach.
QWidget *nextTabStop(QWidget *from, bool forward)
{
    // The focus chain is a ring, so coming back to the start means that no other widget qualifies.
    for (QWidget *w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // A widget with a focus proxy hands the focus on to another widget, so it is passed over.
        if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(from->window())
            && !w->focusProxy())
            return w;
    }
    return nullptr;
}

} // namespace

FieldKeys::FieldKeys(QList<QTextEdit *> enterOrder, QList<QTextEdit *> multiLine, std::function<void()> generate,
                     QObject *parent)
    : QObject(parent), m_enterOrder(std::move(enterOrder)), m_multiLine(std::move(multiLine)),
      m_generate(std::move(generate))
{
    // Only these fields are watched; being in m_multiLine alone has no effect.
    for (QTextEdit *field : std::as_const(m_enterOrder))
        field->installEventFilter(this);
}

// To the neighbour of field in order, or along the focus chain past either end (or always, for
// an empty order).
void FieldKeys::moveFrom(QTextEdit *field, bool forward, const QList<QTextEdit *> &order)
{
    // With three fields, going forward from the last gives 3 and going back from the first gives
    // -1; both lie outside the order and fall to the focus chain.
    const int i = order.isEmpty() ? -1 : order.indexOf(field) + (forward ? 1 : -1);
    QWidget *target = i >= 0 && i < order.size() ? order[i] : nextTabStop(field, forward);
    // The reason matters: it is what makes eventFilter() select the text of a field reached this
    // way.
    if (target)
        target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool FieldKeys::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QTextEdit *>(watched);
    if (!field || !m_enterOrder.contains(field))
        return false;
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // A click keeps the cursor where it was put, since only focus gained by Tab or by
        // moveFrom() selects all.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            field->selectAll();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Tested before the modifier check below, which would let Ctrl+Enter through to the field.
    if (isEnter(key) && (modifiers & Qt::ControlModifier)) {
        m_generate();
        return true;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Shift+Tab can arrive as either key. The empty order sends Tab along the whole focus chain,
    // buttons included, while Enter follows m_enterOrder.
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (modifiers & Qt::ShiftModifier))) {
        moveFrom(field, false, {});
        return true;
    }
    if (key->key() == Qt::Key_Tab) {
        moveFrom(field, true, {});
        return true;
    }
    // In a multi-line field Enter falls through, and the field inserts its line break.
    if (isEnter(key) && !m_multiLine.contains(field)) {
        moveFrom(field, true, m_enterOrder);
        return true;
    }
    return false;
}

WorkbookDrop::WorkbookDrop(QWidget *window, std::function<void(const QString &)> useWorkbook,
                           std::function<void(const QString &)> ignored, QObject *parent)
    : QObject(parent), m_window(window), m_useWorkbook(std::move(useWorkbook)), m_ignored(std::move(ignored))
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // A child that accepts drops gets the event before the window does, so it needs the filter
    // too. The children are looked up once, here; widgets added later are not watched.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->acceptDrops())
            w->installEventFilter(this);
    }
}

// Gives a path only for exactly one existing local file with a listed ending, in upper or lower
// case: "list.2.XLSX" passes, a folder named "a.csv" does not.
QString WorkbookDrop::workbookOf(const QList<QUrl> &urls)
{
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QFileInfo file(urls.first().toLocalFile());
    static const QStringList kinds = {QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("csv"),
                                      QStringLiteral("tsv"), QStringLiteral("txt")};
    return file.isFile() && kinds.contains(file.suffix(), Qt::CaseInsensitive) ? file.filePath() : QString();
}

bool WorkbookDrop::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // Drag enter and drag move events derive from QDropEvent, so the cast holds for all three
    // types.
    const auto *drop = static_cast<QDropEvent *>(event);
    const QMimeData *mime = drop->mimeData();
    const bool files = mime && mime->hasUrls();
    // Text dragged onto a field is the field's business; everything else is ours.
    if (!files && watched != m_window)
        return false;
    // Accepted without a look at the file's kind, so that an unsuitable file can still be dropped
    // and then be named to m_ignored.
    if (type != QEvent::Drop) {
        static_cast<QDropEvent *>(event)->acceptProposedAction();
        return true;
    }
    static_cast<QDropEvent *>(event)->acceptProposedAction();
    const QList<QUrl> urls = files ? mime->urls() : QList<QUrl>();
    const QString workbook = workbookOf(urls);
    if (!workbook.isEmpty()) {
        m_useWorkbook(workbook);
        return true;
    }
    // Nothing is used when several files come at once: a.csv and b.csv are reported together as
    // "a.csv, b.csv".
    QStringList names;
    for (const QUrl &url : urls)
        names << (url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString());
    m_ignored(names.isEmpty() ? QStringLiteral("the dropped text") : names.join(QStringLiteral(", ")));
    return true;
}
