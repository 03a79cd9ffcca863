/*
 * Parses and formats the network port addresses. ParsePortUrl() trims the text and matches the
 * scheme in any case. It then splits host from port, taking a bracketed IPv6 address or else
 * splitting at the last colon, and checks the host as IPv6, dotted IPv4 or a name. Finally it
 * checks the port as 1 to 65535 in ASCII digits. The first failure sets *reason and returns
 * nothing; toString() and endpoint() rebuild text from the parsed fields.
 */
#include "PortUrl.h"

#include <QHostAddress>

namespace platform::serial {

namespace {

constexpr QLatin1StringView kRfc2217Prefix("rfc2217://");
constexpr QLatin1StringView kSocketPrefix("socket://");

// Lets each rejection be a single return; reason may be null when only the verdict is wanted.
std::optional<PortUrl> Fail(QString* reason, const QString& words)
{
    if (reason)
        *reason = words;
    return std::nullopt;
}

bool IsHostNameLabel(QStringView label)
{
    // A label follows the 63-character limit and may not begin or end with a hyphen; an underscore
    // is accepted as well.
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

bool IsHostName(const QString& host)
{
    QStringView name(host);
    if (name.endsWith(u'.'))  // a fully qualified name may end in the root's dot
        name.chop(1);
    // The 253 limit is counted after the trailing dot is chopped. An empty label, from ".." or a
    // leading dot, fails in IsHostNameLabel().
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (QStringView label : name.split(u'.')) {
        if (!IsHostNameLabel(label))
            return false;
    }
    return true;
}

bool LooksLikeIPv4(const QString& host)
{
    for (QChar c : host) {
        if (!c.isDigit() && c != u'.')
            return false;
    }
    return true;
}

}  // namespace

QString PortUrl::endpoint() const
{
    // A host with a colon is IPv6 and gets its brackets back: host ::1 with port 4000 gives
    // [::1]:4000.
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return h + u':' + QString::number(port);
}

QString PortUrl::toString() const
{
    // The prefix is written in lower case, whatever case was typed.
    return (scheme == Scheme::Rfc2217 ? QString(kRfc2217Prefix) : QString(kSocketPrefix)) + endpoint();
}

bool IsRemotePortName(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(kRfc2217Prefix, Qt::CaseInsensitive) ||
           t.startsWith(kSocketPrefix, Qt::CaseInsensitive);
}

std::optional<PortUrl> ParsePortUrl(const QString& text, QString* reason)
{
    const QString t = text.trimmed();
    PortUrl url;
    QString rest;
    if (t.startsWith(kRfc2217Prefix, Qt::CaseInsensitive)) {
        url.scheme = PortUrl::Scheme::Rfc2217;
        rest = t.mid(kRfc2217Prefix.size());
    } else if (t.startsWith(kSocketPrefix, Qt::CaseInsensitive)) {
        url.scheme = PortUrl::Scheme::Socket;
        rest = t.mid(kSocketPrefix.size());
    } else {
        return Fail(reason, QStringLiteral("不是网络端口地址，应为 rfc2217://主机:端口 或 socket://主机:端口"));
    }
    if (rest.contains(u'/') || rest.contains(u'?') || rest.contains(u'#'))
        return Fail(reason, QStringLiteral("端口号之后不能再有路径或参数"));

    QString portText;
    if (rest.startsWith(u'[')) {
        // The first "]" ends the address, and the text inside must parse as IPv6, so a bracketed
        // IPv4 address is refused.
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return Fail(reason, QStringLiteral("IPv6 地址缺少右方括号“]”"));
        url.host = rest.mid(1, close - 1);
        QHostAddress address;
        if (!address.setAddress(url.host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return Fail(reason, QStringLiteral("“%1”不是有效的 IPv6 地址").arg(url.host));
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(u':'))
            return Fail(reason, QStringLiteral("缺少端口号（应为 [IPv6 地址]:端口）"));
        portText = after.mid(1);
    } else {
        // The last colon splits host from port. For fe80::1:23 the host is fe80::1 and the port is
        // 23, and the colon left in the host is then refused.
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0)
            return Fail(reason, rest.isEmpty() ? QStringLiteral("缺少主机名和端口号")
                                               : QStringLiteral("缺少端口号（应为 主机:端口）"));
        url.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (url.host.isEmpty())
            return Fail(reason, QStringLiteral("缺少主机名"));
        if (url.host.contains(u':'))
            return Fail(reason, QStringLiteral("IPv6 地址须写在方括号中，如 [::1]:端口"));
        if (LooksLikeIPv4(url.host)) {
            QHostAddress address;
            // Besides setAddress(), exactly three dots are required, so 1.2.3 fails here whatever
            // setAddress() makes of it.
            if (!address.setAddress(url.host) || address.protocol() != QAbstractSocket::IPv4Protocol ||
                url.host.count(u'.') != 3)
                return Fail(reason, QStringLiteral("“%1”不是有效的 IPv4 地址").arg(url.host));
        } else if (!IsHostName(url.host)) {
            return Fail(reason, QStringLiteral("主机名“%1”含有无效字符").arg(url.host));
        }
    }

    if (portText.isEmpty())
        return Fail(reason, QStringLiteral("缺少端口号"));
    for (QChar c : portText) {
        // isDigit() is also true for the digits of other scripts, and the 0x7f bound keeps only
        // ASCII 0 to 9.
        if (!c.isDigit() || c.unicode() > 0x7f)
            return Fail(reason, QStringLiteral("端口号“%1”不是数字").arg(portText));
    }
    bool ok = false;
    // More than five digits is refused without conversion, so an overflow never reaches toUInt().
    // Leading zeros within five digits pass: 00080 is port 80.
    const uint port = portText.size() <= 5 ? portText.toUInt(&ok) : 0;
    if (!ok || port < 1 || port > 65535)
        return Fail(reason, QStringLiteral("端口号须在 1 到 65535 之间"));
    url.port = static_cast<std::uint16_t>(port);
    return url;
}

}  // namespace platform::serial
