#pragma once

#include "BatchWorker.h"
#include "core/DiagnosticLog.h"
#include "core/LabelFields.h"
#include "core/Master.h"
#include "print/CupsPrinter.h"
#include "print/PrintFlow.h"
#include "ui_orvela_gui.h"

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class BarcodeData;
class ImageHandler;
class PreviewWindow;
class PrintWorker;
class PrinterCalibrationDialog;
class QAccessibleEvent;
class QAction;
class QLabel;
class QMenu;
class QTextEdit;
class Settings;
class SingleValues;
class WorkbookReviewer;
class WorkbookWatch;
struct WorkbookReview;

// The main window's controller: builds the layout into the window it is given, holds the shared
// state of both generation modes, and carries status lines and progress from any thread to the
// window. Only the GUI thread touches widgets.
class orvela_Mainwindow : public QMainWindow, public Ui_MainWindow, public Master, private BatchHost {
    Q_OBJECT

public:
    explicit orvela_Mainwindow(QWidget *parent = nullptr);
    ~orvela_Mainwindow() override;

    // Controller start-up on the window that is shown. Throws when a step fails.
    void setupUi(QMainWindow *window);

    // Master
    void status_write(const QString &message, const QString &type = QStringLiteral("x")) override;
    void ProgressUpdate(double progress) override;
    double progressVal() const override { return m_progressVal.load(); }
    bool onGenerate() const override { return m_onGenerate.load(); }
    void pacingPause(int milliseconds) override;

    // Dialog seams: tests answer them instead of a person.
    std::function<QString(const QString &title, const QString &dir)> chooseFolder;
    std::function<QString(const QString &title, const QString &dir, const QString &filter)> chooseFile;
    std::function<QString(const QString &title, const QString &path, const QString &filter)> chooseSaveFile;
    // Desktop seam: opens a file or folder URL with the desktop's application (the last PDF, its
    // folder, the user manual) and calls done with whether anything opened it (DesktopOpener.h);
    // tests record the URL instead of launching anything.
    std::function<void(const QUrl &url, std::function<void(bool opened)> done)> openUrl;
    // Accessibility seam: hands an event to the platform's accessibility bridge. The offscreen
    // platform of the tests has no bridge, so tests record the events here.
    std::function<void(QAccessibleEvent *event)> notifyAccessibility;
    // Print dialog seam: the printer, copies, pages and paper for a PDF of pageCount pages, or
    // nothing when the operator cancels. The window's PrintDialog, offering the printers and
    // papers CUPS named when the PDF was read; tests answer instead.
    std::function<std::optional<PrintRequest>(const QString &pdf, int pageCount)> choosePrint;
    // Scales the worker's pacing pauses (tests shorten them).
    void setPauseScale(double scale) { m_pauseScale = scale; }

    // A batch run is wanted, or a stopped pass is still finishing.
    bool isBusy() const;

    // Master: a flow delivered its PDF (from either thread).
    void pdfDelivered(const QString &path) override;
    // The last PDF that a flow delivered; empty before the first.
    QString lastPdf() const { return m_lastPdf; }

    // Batch Mode takes the workbook at path: what "Open File" does with the dialog's answer, and
    // what a workbook dropped on the window does.
    void useWorkbook(const QString &path);

    // The log pane's context menu: its own entries, then "Open the last PDF", "Print the last
    // PDF…" and "Show it in its folder". The caller owns it.
    QMenu *createLogMenu();

    // Printing (orvela_Mainwindow_print.cpp). The last PDF through the print dialog, at true size:
    // what Ctrl+P, the "Printing" menu and the log pane's menu do. The PDF is read and the job sent
    // off the GUI thread; the status log says how it went.
    void printLastPdf();
    // The calibration dialog (one at a time), not modal; it opens once the printers are listed,
    // which happens off the GUI thread.
    void openPrinterCalibration();
    PrinterCalibrationDialog *calibrationDialog() const;
    QMenu *printingMenu() const { return m_printingMenu; }
    // A PDF is being read or a job sent.
    bool isPrinting() const;

    // Whether a Single Mode check marked the field as invalid (the mark stays until its text changes).
    static bool isMarkedInvalid(const QTextEdit *field);

    // The preview window (F5, View > Preview): made on first use, shown and raised, its mode
    // that of the tab in front. The window is the main window's and goes with it.
    PreviewWindow *showPreview();
    // The preview window once made; null before.
    PreviewWindow *preview() const;
    QAction *previewAction() const { return m_previewAction; }
    // The last workbook reviewed when it was opened or dropped, or checked again since; null
    // before the first.
    const WorkbookReview *lastReview() const { return m_lastReview.get(); }
    // Checks the workbook in use again, off the GUI thread: what a change of the file on disk,
    // F5 and Generate do. A review that finds what the last one found shows nothing new; one that
    // finds otherwise has its line in the log and its findings and rows in the preview.
    void recheckWorkbook();
    // A workbook review is asked for or under way.
    bool isReviewing() const;
    // The status bar's link to the last PDF delivered.
    QLabel *lastPdfLabel() const { return m_lastPdfLabel; }

    Settings &settingsStore() { return *settings; }
    ImageHandler &composer() { return *imageHandler; }

public Q_SLOTS:
    void status_show(const QString &Text);
    void clearLog();
    void ProgressShow();
    void generateSingle();
    void openFile();
    void generatePdf();

Q_SIGNALS:
    void _signalStatus(const QString &line);
    void _signalProgress(int value);
    void _signalDelivered(const QString &path);

private:
    // BatchHost
    Master &passMaster() override { return *this; }
    ImageHandler &passComposer() override { return *imageHandler; }
    BatchPassInputs passInputs() const override;
    void lowerRunFlag() override { m_onGenerate = false; }

    void CreateThreats_generator();
    void onPassEnded(bool moveFailed);
    void fillFieldsFromSettings();
    // The Single Mode editor of a label field (textEdit_1 ... textEdit_7 in field order).
    QTextEdit *labelFieldEditor(LabelField field) const;
    std::optional<QString> settleSingleFolder();
    // The working folder for a generation: held, or refused with an error line saying why (in
    // use by another process, or the lock file cannot be made).
    WorkingFolderHold takeWorkingFolder();
    // At start-up: the label register's runs that a killed run of this workstation left
    // 'delivering' are settled, with a line saying how many, when the folder is free.
    void settleInterruptedRuns();

    // Keyboard, shortcuts, drops, accessible names, the log pane's menu and the manual link
    // (orvela_Mainwindow_aids.cpp).
    void setupWindowAids();
    void describeControls();
    void showDelivered(const QString &path);
    void announceStatusLine();
    void markInvalidFields(const QList<LabelField> &fields);
    void openManualLink(const QString &link);
    void openOnDesktop(const QString &path);

    // The preview, the workbook review and the status bar's last PDF
    // (orvela_Mainwindow_preview.cpp).
    void setupPreview();
    void showReview(std::shared_ptr<const WorkbookReview> review, bool again);
    void showLastPdfInStatusBar(const QString &path);
    SingleValues singleValues() const;

    void setupPrinting();
    void askAndPrint(const QString &pdf, int pageCount);
    void showCalibrationDialog(const QList<PrinterOffer> &offers, const QString &current);
    void saveCalibration(const QString &printer, const QString &paper, const PrinterCalibration &calibration);
    void printCalibrationSheetWith(const QString &printer, const QString &paper, const PrinterCalibration &calibration);
    bool printWorkerFree();
    // On the print worker: an accepted job in the label register, or an error line saying why not.
    void recordPrintJob(const PrintResult &result, const PrintRequest &request, const QString &mode, const QString &pdf);

    QMainWindow *window = nullptr;
    orvela_Mainwindow *master = nullptr;
    ModuleLogger logger{"orvela_Mainwindow"};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ImageHandler> imageHandler;
    std::unique_ptr<BatchWorker> worker;
    std::unique_ptr<WorkbookReviewer> m_reviewer;
    std::shared_ptr<const WorkbookReview> m_lastReview;
    WorkbookWatch *m_workbookWatch = nullptr; // the workbook in use, on disk
    QPointer<PreviewWindow> m_preview;
    QAction *m_previewAction = nullptr;
    QLabel *m_lastPdfLabel = nullptr;

    std::atomic<bool> m_onGenerate{false};
    std::atomic<double> m_progressVal{0};
    std::atomic<double> m_pauseScale{1.0};

    mutable std::mutex m_stateMutex; // guards the record slot, filename, targetname, file_path
    std::shared_ptr<BarcodeData> m_barcodeData;
    std::optional<QString> filename;
    std::optional<QString> targetname;
    bool signleGenerated = false;
    QString m_lastPdf; // GUI thread only

    std::unique_ptr<PrintWorker> m_printWorker;
    std::unique_ptr<PrintWorker> m_printerLookup; // lists the printers for the calibration dialog
    QPointer<PrinterCalibrationDialog> m_calibrationDialog;
    QMenu *m_printingMenu = nullptr;
    // What the print dialog offers, asked of CUPS with the PDF's pages (GUI thread only).
    QList<PrinterOffer> m_printOffers;
    QString m_defaultPrinter;
};
