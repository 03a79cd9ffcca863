/*
 * Builds the port box's new list, sorted and each name once, and picks its text: kept or replaced
 * by the first port.
 */
#include "app/PortList.h"

#include <algorithm>

PortChoice MergePortList(const QStringList& systemPorts, const QStringList& shownPorts, const QString& currentText,
                         bool portOpen)
{
    PortChoice choice;
    choice.names = systemPorts;
    std::sort(choice.names.begin(), choice.names.end());
    choice.names.erase(std::unique(choice.names.begin(), choice.names.end()), choice.names.end());

    // Empty text never counts as typed by hand; with no ports at all, current stays empty.
    const bool typedByHand = !currentText.isEmpty() && !shownPorts.contains(currentText);
    if (portOpen || typedByHand || choice.names.contains(currentText)) {
        choice.current = currentText;
    } else if (!choice.names.isEmpty()) {
        choice.current = choice.names.first();
    }
    return choice;
}
