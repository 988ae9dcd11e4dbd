#pragma once

#include "flows/SingleLabel.h"
#include "flows/WorkbookReview.h"
#include "render/SheetPreview.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class FindingsModel;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class SheetView;

// The preview: a window of its own beside the main window, showing every label before it is
// made. Single Mode: the sheet of the fields' present values, composed as Generate composes it,
// with the five symbols read back and the fields' checks. Batch Mode: every finding of the last
// workbook opened or dropped, and the sheet of any of its rows. Previewing writes nothing: no
// page image, symbol file, PDF, settings value or lock. Only the window's own size and place are
// remembered, when it is closed.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    enum class Mode { Single, Batch };

    struct Hooks {
        std::function<SingleValues()> singleValues; // the seven fields as they stand
        // A status line for the main window's log (message, kind as status_write takes it).
        std::function<void(const QString &message, const QString &kind)> report;
        // Asks where to save a file; empty when the person cancels.
        std::function<QString(const QString &title, const QString &path, const QString &filter)> chooseSaveFile;
        // Checks the workbook in use again (F5); its findings come back through showReview.
        std::function<void()> recheckWorkbook;
    };

    // How long typing must pause before the Single Mode sheet is redrawn; composing it takes
    // far less than the rest of the 150 ms in which the sheet follows a keystroke.
    static constexpr int kRedrawDelayMs = 100;

    explicit PreviewWindow(Hooks hooks, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    void showMode(Mode mode);
    Mode mode() const;

    // The fields changed: the Single Mode sheet follows once typing pauses.
    void fieldsChanged();
    // Composes the Single Mode sheet and the chosen row's sheet now.
    void refresh();
    // The findings and rows of a reviewed workbook; its first row with a finding (or its first
    // row) is shown, or, for the same workbook checked again, the row shown before while it has one.
    void showReview(std::shared_ptr<const WorkbookReview> review);
    // Shows the sheet of a sheet row (3 is the first data row) of the reviewed workbook.
    void showRow(int sheetRow);

    // Copies the selected findings (all when none is selected) with the header line.
    void copyFindings();
    // Saves every finding as CSV where the person chooses.
    void saveFindings();

    // Parts, for tests and screenshots.
    SheetView *singleSheet() const { return m_singleSheet; }
    SheetView *rowSheet() const { return m_rowSheet; }
    QTableWidget *symbolTable() const { return m_symbols; }
    QTableWidget *fieldTable() const { return m_fields; }
    QTableWidget *rowSymbolTable() const { return m_rowSymbols; }
    QTableView *findingsView() const { return m_findingsView; }
    QSortFilterProxyModel *findingsOrder() const { return m_findingsOrder; }
    QSpinBox *rowBox() const { return m_rowBox; }
    QLabel *reviewSummary() const { return m_summary; }
    QLabel *rowNote() const { return m_rowNote; }
    QTabWidget *modes() const { return m_tabs; }
    const WorkbookReview *review() const { return m_review.get(); }
    // Single Mode sheets composed so far.
    int singleRedraws() const { return m_singleRedraws; }

    // Saves the window's size and place when they changed since they were last saved or read:
    // on closing the window, and when the program ends with the window open.
    void rememberGeometry();

Q_SIGNALS:
    // A Single Mode sheet (or the reason it is not drawn) is on screen.
    void singleSheetShown();

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildSinglePage();
    QWidget *buildBatchPage();
    void describeControls();
    void redrawSingle();
    void showRowSheet(const LabelRow &row);
    void findingSelected();

    Hooks m_hooks;
    SheetPreviewer m_previewer;
    QTimer m_redrawTimer;
    int m_singleRedraws = 0;
    std::shared_ptr<const WorkbookReview> m_review;
    QByteArray m_savedGeometry;

    QTabWidget *m_tabs = nullptr;
    SheetView *m_singleSheet = nullptr;
    QTableWidget *m_symbols = nullptr;
    QTableWidget *m_fields = nullptr;
    QLabel *m_singleNote = nullptr;
    QLabel *m_summary = nullptr;
    FindingsModel *m_findings = nullptr;
    QSortFilterProxyModel *m_findingsOrder = nullptr;
    QTableView *m_findingsView = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_save = nullptr;
    QSpinBox *m_rowBox = nullptr;
    QLabel *m_rowNote = nullptr;
    SheetView *m_rowSheet = nullptr;
    QTableWidget *m_rowSymbols = nullptr;
};
