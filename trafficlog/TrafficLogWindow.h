#pragma once
// The "通信记录" window: the traffic log as a table, with a filter, clearing and export.
//
// Non-modal, a window of its own beside the console's; closing it hides it and loses nothing
// (the log records whether the window is shown or not). The table follows the newest row unless
// the user scrolled up; selected rows copy (Ctrl+C) as tab-separated text, one line per row.
//
// The table shows one page of rows (TrafficPageModel: as many as fit) and the scroll bar beside
// it spans the whole log, so the view holds nothing per row of the log. The wheel, and the
// arrow and page keys at the page's edges, move the scroll bar. The selection is kept in rows of
// the whole log, so rows stay selected while they are scrolled out of sight.
// "查找" and the direction choice narrow the rows shown; "清空" empties the log after a
// confirmation; "导出…" writes the log (or, with "仅导出筛选结果", the rows shown) as CSV.
//
// What the window asks the user goes through a platform::MessageBoxer and a file chooser, both
// replaceable so that tests can answer; without them it shows Qt's own boxes and dialog.

#include <QWidget>

#include <functional>

#include "trafficlog/TrafficExport.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QItemSelection;
class QItemSelectionModel;
class QKeyEvent;
class QPushButton;
class QScrollBar;
class QTableView;

namespace platform {
class MessageBoxer;
}

namespace trafficlog {

class TrafficLog;
class TrafficLogModel;
class TrafficPageModel;

class TrafficLogWindow : public QWidget {
    Q_OBJECT
public:
    // `parent`: the console's window, which the log window stays with; it is a window of its
    // own all the same.
    explicit TrafficLogWindow(TrafficLog* log, QWidget* parent = nullptr);
    ~TrafficLogWindow() override;

    // Shows the window, or brings it to the front when it is shown.
    void showAndRaise();

    void setMessageBoxer(platform::MessageBoxer* boxer) { m_messageBox = boxer; }
    // Answers the export's file dialog: the chosen path, empty to cancel.
    void setSaveFileChooser(std::function<QString(const QString& suggestedPath)> choose)
    {
        m_chooseSaveFile = std::move(choose);
    }

    QTableView* table() const { return m_table; }
    // The model of the whole (filtered) log; the table's own model is a page of it.
    TrafficLogModel* model() const { return m_model; }
    TrafficPageModel* pageModel() const { return m_page; }
    // Spans the whole log; its value is the row at the top of the table.
    QScrollBar* scrollBar() const { return m_scroll; }
    TrafficExporter* exporter() const { return m_exporter; }
    QLineEdit* findBox() const { return m_find; }
    QComboBox* directionBox() const { return m_direction; }
    QCheckBox* filteredOnlyBox() const { return m_filteredOnly; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* exportButton() const { return m_export; }

    // The selected rows as tab-separated text (the shown columns, one line per row), as Ctrl+C
    // copies them.
    QString selectedText() const;
    void copySelection() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();
    // The scroll bar's range and the page's size after rows came or the table was resized.
    void layoutPage();
    void showPageAt(int top);
    void onPageSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    bool handleTableKey(QKeyEvent* event);
    int fullyVisibleRows() const;
    void onClear();
    void onExport();
    bool confirm(const QString& text, const QString& title);
    void warn(const QString& text, const QString& title);
    QString exportDirectory() const;

    TrafficLog* m_log;
    TrafficLogModel* m_model;
    TrafficPageModel* m_page;
    QItemSelectionModel* m_selection;  // in rows of m_model
    QTableView* m_table;
    QScrollBar* m_scroll;
    QLineEdit* m_find;
    QComboBox* m_direction;
    QCheckBox* m_filteredOnly;
    QPushButton* m_clear;
    QPushButton* m_export;
    TrafficExporter* m_exporter;
    platform::MessageBoxer* m_messageBox = nullptr;
    std::function<QString(const QString&)> m_chooseSaveFile;
    QString m_lastDirectory;
    bool m_followNewest = true;
    qint64 m_paintNs = 0;  // what the table's paints have taken lately
    bool m_syncingSelection = false;
};

}  // namespace trafficlog
