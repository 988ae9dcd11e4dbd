// The preview window and what feeds it: the fields as they are typed, the review of each
// workbook opened or dropped and of each change to it (with its line in the log), and the status
// bar's last PDF.
#include "orvela_Mainwindow.h"

#include "PreviewWindow.h"
#include "WorkbookReviewer.h"
#include "WorkbookWatch.h"
#include "flows/SingleLabel.h"
#include "flows/WorkbookReview.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// Both the shortcut and the tool tip text are built from this one function, so the key shown is
// the key that works.
QKeySequence previewKeys() { return QKeySequence(QStringLiteral("F5")); }

// Room for the path in the status bar; longer paths lose their middle.
constexpr int kLastPdfWidth = 820;

} // namespace

// Runs as the last step of setupWindowAids. It creates the reviewer and the workbook watch that
// useWorkbook and recheckWorkbook use without a null check, so it has to run before a workbook can
// be chosen or a batch started.
void orvela_Mainwindow::setupPreview()
{
    QMenu *view = menubar->addMenu(QStringLiteral("&View"));
    m_previewAction = view->addAction(QStringLiteral("&Preview"));
    m_previewAction->setShortcut(previewKeys());
    m_previewAction->setToolTip(QStringLiteral("Show every label before it is made (%1)")
                                    .arg(previewKeys().toString(QKeySequence::NativeText)));
    connect(m_previewAction, &QAction::triggered, this, [this] {
        showPreview();
        recheckWorkbook();
    });
    menubar->setAccessibleName(QStringLiteral("Menu bar"));
    view->setAccessibleName(QStringLiteral("View menu"));

    m_lastPdfLabel = new QLabel(statusbar);
    m_lastPdfLabel->setTextFormat(Qt::RichText);
    m_lastPdfLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_lastPdfLabel->setAccessibleName(QStringLiteral("Last PDF"));
    m_lastPdfLabel->setAccessibleDescription(QStringLiteral("No PDF made yet."));
    statusbar->addWidget(m_lastPdfLabel, 1);
    // The link's own target is ignored. The folder comes from m_lastPdf at the moment of the
    // click, which showDelivered sets before it puts the link into the label.
    connect(m_lastPdfLabel, &QLabel::linkActivated, this,
            [this] { openOnDesktop(QFileInfo(m_lastPdf).absolutePath()); });

    m_reviewer = std::make_unique<WorkbookReviewer>();
    connect(m_reviewer.get(), &WorkbookReviewer::reviewed, this, &orvela_Mainwindow::showReview);
    m_workbookWatch = new WorkbookWatch(this);
    connect(m_workbookWatch, &WorkbookWatch::changed, this, [this] { recheckWorkbook(); });

    // Connected before a preview window exists, hence the check on each change; text typed earlier
    // is not lost, because the window reads the fields through its singleValues hook.
    for (const LabelFieldRule &rule : kLabelFields)
        connect(labelFieldEditor(rule.field), &QTextEdit::textChanged, this, [this] {
            if (m_preview)
                m_preview->fieldsChanged();
        });
    // The Help tab matches neither branch, so an open preview keeps the mode it had.
    connect(tabWidget, &QTabWidget::currentChanged, this, [this](int) {
        if (!m_preview)
            return;
        if (tabWidget->currentWidget() == tab)
            m_preview->showMode(PreviewWindow::Mode::Single);
        else if (tabWidget->currentWidget() == tab_3)
            m_preview->showMode(PreviewWindow::Mode::Batch);
    });
}

SingleValues orvela_Mainwindow::singleValues() const
{
    SingleValues values;
    for (const LabelFieldRule &rule : kLabelFields)
        values[rule.field] = labelFieldEditor(rule.field)->toPlainText();
    return values;
}

// Creates the window on first use and brings the same one to the front after that.
PreviewWindow *orvela_Mainwindow::showPreview()
{
    if (!m_preview) {
        PreviewWindow::Hooks hooks;
        hooks.singleValues = [this] { return singleValues(); };
        hooks.report = [this](const QString &message, const QString &kind) { status_write(message, kind); };
        hooks.chooseSaveFile = [this](const QString &title, const QString &path, const QString &filter) {
            return chooseSaveFile(title, path, filter);
        };
        hooks.recheckWorkbook = [this] { recheckWorkbook(); };
        m_preview = new PreviewWindow(std::move(hooks), window);
        // A review that ended before the window existed was only kept in m_lastReview, so it is
        // handed over here.
        if (m_lastReview)
            m_preview->showReview(m_lastReview);
    }
    // Any tab other than Batch Mode counts as Single here: F5 pressed on the Help tab shows the
    // Single preview.
    m_preview->showMode(tabWidget->currentWidget() == tab_3 ? PreviewWindow::Mode::Batch
                                                            : PreviewWindow::Mode::Single);
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
    return m_preview;
}

PreviewWindow *orvela_Mainwindow::preview() const
{
    return m_preview;
}

bool orvela_Mainwindow::isReviewing() const
{
    return m_reviewer && m_reviewer->isBusy();
}

// Does nothing until a workbook has been chosen. The true marks a repeated review, which lets
// showReview drop a result that brings nothing new.
void orvela_Mainwindow::recheckWorkbook()
{
    if (!m_workbookWatch->path().isEmpty())
        m_reviewer->review(m_workbookWatch->path(), true);
}

// Takes each finished review. A review that is not a repeat skips both checks below, so its line
// is logged even when its findings equal the last ones.
void orvela_Mainwindow::showReview(std::shared_ptr<const WorkbookReview> review, bool again)
{
    if (again) {
        // Another workbook was chosen meanwhile, or nothing changed that a finding or row shows.
        if (review->path != m_workbookWatch->path())
            return;
        if (m_lastReview && sameFindings(*m_lastReview, *review))
            return;
    }
    // Stored before the preview is looked at, so a window opened later still receives it.
    m_lastReview = review;
    const ReviewLine line = reviewLine(*review, again);
    status_write(line.message, line.kind);
    if (m_preview)
        m_preview->showReview(review);
}

void orvela_Mainwindow::showLastPdfInStatusBar(const QString &path)
{
    // Shortened first and escaped afterwards: the width is measured on the text as it is seen, and
    // the cut cannot fall inside an entity such as the &amp; that stands for & in a folder named
    // R&D.
    const QString shown = QFontMetrics(m_lastPdfLabel->font())
                              .elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle, kLastPdfWidth);
    // The path is shown as text, never read as markup; the link only says "open the folder".
    m_lastPdfLabel->setText(QStringLiteral("Last PDF: <a href=\"folder\">%1</a>").arg(shown.toHtmlEscaped()));
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    m_lastPdfLabel->setToolTip(QDir::toNativeSeparators(path) + QStringLiteral("\nClick to open its folder ")
                               + folder);
    // Carries the whole path, since the visible text may have lost its middle.
    m_lastPdfLabel->setAccessibleDescription(QDir::toNativeSeparators(path)
                                             + QStringLiteral("; activate the link to open its folder."));
}
