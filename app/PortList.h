#pragma once
// The port box's list, read afresh when its drop-down opens.

#include <QString>
#include <QStringList>

struct PortChoice {
    QStringList names;  // the system's ports, each once, sorted as text (ttyS10 before ttyS2)
    QString current;    // what the box shows afterwards
};

// Merges the system's ports (`systemPorts`, in any order) with what the box shows: its list
// `shownPorts` and its text `currentText`. The text stays while the port is open (the open port
// is never touched), when that port is still there, or when it was typed by hand (not one of
// the listed ports, such as /dev/pts/3). A listed port that has gone gives way to the first
// port of the new list; an empty box takes the first port too.
PortChoice MergePortList(const QStringList& systemPorts, const QStringList& shownPorts, const QString& currentText,
                         bool portOpen);
