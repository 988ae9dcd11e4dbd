#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QTextEdit;
class QWidget;

// Keyboard of the seven Single Mode fields, for typists and for handheld scanners (which send
// Enter after each code). Tab and Shift+Tab move along the window's focus chain (the layout's
// order, buttons included) instead of typing a tab; Enter in a one-line field moves to the next
// field of the Enter order instead of typing an invisible line break (past its last field, along
// the focus chain); Ctrl+Enter in any field calls generate. A field reached by the keyboard has
// its text selected, so the next scan replaces it.
class FieldKeys : public QObject {
public:
    // enterOrder: the fields in the order in which they stand on screen, which a scanned sequence
    // of codes follows; multiLine: the fields in which Enter keeps typing a line break.
    FieldKeys(QList<QTextEdit *> enterOrder, QList<QTextEdit *> multiLine, std::function<void()> generate,
              QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveFrom(QTextEdit *field, bool forward, const QList<QTextEdit *> &order);

    QList<QTextEdit *> m_enterOrder;
    QList<QTextEdit *> m_multiLine;
    std::function<void()> m_generate;
};

// Files dropped on a window. One local workbook (.xlsx, .ods, .csv, .tsv, .txt) goes to
// useWorkbook; anything else (other files, several files, text dropped where no field takes it)
// goes to ignored with a description.
// Watches the window and every widget in it that takes drops; a field still takes dropped text.
class WorkbookDrop : public QObject {
public:
    WorkbookDrop(QWidget *window, std::function<void(const QString &path)> useWorkbook,
                 std::function<void(const QString &what)> ignored, QObject *parent);

    // "plates.xlsx" -> the path when the drop holds exactly one local workbook file; else empty.
    static QString workbookOf(const QList<QUrl> &urls);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    std::function<void(const QString &)> m_useWorkbook;
    std::function<void(const QString &)> m_ignored;
};
