/*
 * Watches the kernel routing table over a netlink socket and emits networkBecameUsable when a
 * default route appears that was not known before. Start-up and recovery ask for full dumps, links
 * first and then routes, queued in m_pendingDumps and sent one at a time. A dump's routes gather
 * in m_dumpedRoutes and replace m_defaultRoutes when it ends, reporting any new key. Outside
 * dumps, new routes are added and deleted ones erased. A link going down drops its routes, and one
 * coming up triggers a fresh route dump. Reports are gathered and emitted once per batch read.
 */
#include "platform/linux/NetlinkRouteSource.h"

#include "platform/PlatformLog.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace larkfold::platform {
namespace {

// Room for one datagram per recvfrom; NLMSG_OK stops at a message cut short by the buffer's end.
constexpr std::size_t kReceiveBufferBytes = 32 * 1024;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What tells one default route from another, or none when the message is no usable default route.
std::optional<std::string> defaultRouteKey(const nlmsghdr* message, int& interfaceIndex)
{
    // Too short to hold an rtmsg, so it is not a route.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST || route->rtm_table == RT_TABLE_LOCAL)
        return std::nullopt;
    // A route whose link has no carrier stays in the table but carries nothing.
    if (route->rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD))
        return std::nullopt;
    // rtm_table has only eight bits; RTA_TABLE, when present, overrides it with the full 32-bit
    // id.
    std::uint32_t table = route->rtm_table;
    std::uint32_t priority = 0;
    // Reset so the caller sees 0 for a route without RTA_OIF.
    interfaceIndex = 0;
    std::string gateway;
    std::string multipath;
    int length = int(RTM_PAYLOAD(message));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const std::size_t size = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
        case RTA_TABLE:
            if (size >= sizeof table)
                std::memcpy(&table, data, sizeof table);
            break;
        case RTA_PRIORITY:
            if (size >= sizeof priority)
                std::memcpy(&priority, data, sizeof priority);
            break;
        case RTA_OIF:
            if (size >= sizeof interfaceIndex)
                std::memcpy(&interfaceIndex, data, sizeof interfaceIndex);
            break;
        case RTA_GATEWAY:
            gateway.assign(data, size);
            break;
        case RTA_MULTIPATH:
            multipath.assign(data, size);
            break;
        }
    }
    // Checked again, now with the full table id.
    if (table == RT_TABLE_LOCAL)
        return std::nullopt;
    // Layout: family byte, table, priority, interface, gateway length byte, gateway bytes,
    // multipath bytes. An IPv4 route with a four-byte gateway gives 1+4+4+4+1+4 = 18 bytes. The
    // length byte keeps gateway bytes from running into multipath bytes. The same route on another
    // interface or with another metric is a different key.
    std::string key;
    key += char(route->rtm_family);
    key.append(reinterpret_cast<const char*>(&table), sizeof table);
    key.append(reinterpret_cast<const char*>(&priority), sizeof priority);
    key.append(reinterpret_cast<const char*>(&interfaceIndex), sizeof interfaceIndex);
    key += char(gateway.size());
    key += gateway;
    key += multipath;
    return key;
}

} // namespace

NetlinkRouteSource::NetlinkRouteSource(QObject* parent)
    : NetworkSource(parent)
{
    QString reason;
    // On failure stopWatching only logs, since m_notifier is still null, and isWatching stays
    // false.
    m_socket = openSocket(reason);
    if (!m_socket.isOpen()) {
        stopWatching(reason);
        return;
    }
    start();
}

NetlinkRouteSource::NetlinkRouteSource(Descriptor socket, QObject* parent)
    : NetworkSource(parent)
    , m_socket(std::move(socket))
{
    start();
}

NetlinkRouteSource::~NetlinkRouteSource() = default;

Descriptor NetlinkRouteSource::openSocket(QString& reason)
{
    // Non-blocking so readMessages can drain until EAGAIN.
    Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!socket.isOpen()) {
        reason = errnoText(errno);
        return {};
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Joins the link, IPv4-route and IPv6-route groups, so changes arrive without being asked for.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        reason = errnoText(errno);
        return {};
    }
    return socket;
}

void NetlinkRouteSource::start()
{
    sockaddr_nl address{};
    socklen_t length = sizeof address;
    // The kernel assigns the port id at bind; handle needs it to recognise replies to this
    // socket's own dumps.
    if (::getsockname(m_socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        stopWatching(errnoText(errno));
        return;
    }
    m_portId = address.nl_pid;
    // Parented to this object; stopWatching schedules its deletion.
    m_notifier = new QSocketNotifier(m_socket.fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkRouteSource::readMessages);
    // The links first, so a link already up is not taken for one coming up; then the routes,
    // whose defaults are the first report.
    queueDump(RTM_GETLINK);
    queueDump(RTM_GETROUTE);
}

void NetlinkRouteSource::readMessages()
{
    // alignas lets the buffer's start be read as an nlmsghdr.
    alignas(nlmsghdr) char buffer[kReceiveBufferBytes];
    // stopWatching nulls m_notifier, which ends the loop even in the middle of a batch.
    while (m_notifier) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(m_socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == ENOBUFS) {
                // Changes were lost, perhaps with the dump being read: read the table afresh and compare.
                m_dumpType = 0;
                queueDump(RTM_GETLINK);
                queueDump(RTM_GETROUTE);
                continue;
            }
            stopWatching(errnoText(errno));
            break;
        }
        if (sender.nl_pid != 0)
            continue; // only the kernel speaks for the routing table
        // Every message in the datagram is handled in turn; a single recvfrom can carry several.
        int length = int(received);
        for (const auto* message = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length))
            handle(message);
    }
    // One emit per drain, however many new routes it held.
    if (m_reportPending) {
        m_reportPending = false;
        emit networkBecameUsable();
    }
}

void NetlinkRouteSource::handle(const nlmsghdr* message)
{
    // Changes made by others carry their requester's sequence number and port, never ours.
    const bool inDump =
        m_dumpType != 0 && message->nlmsg_seq == m_dumpSequence && message->nlmsg_pid == m_portId;
    switch (message->nlmsg_type) {
    case NLMSG_DONE:
    case NLMSG_ERROR:
        // An error ends the dump as well, so a refused request does not stall the queue.
        if (inDump)
            finishDump();
        break;
    case RTM_NEWROUTE: {
        int interfaceIndex = 0;
        if (const auto key = defaultRouteKey(message, interfaceIndex)) {
            // During a dump routes are only gathered; finishDump decides which are new.
            if (inDump)
                m_dumpedRoutes[*key] = {interfaceIndex};
            else if (m_defaultRoutes.try_emplace(*key, Route{interfaceIndex}).second)
                m_reportPending = true;
        }
        break;
    }
    case RTM_DELROUTE: {
        int interfaceIndex = 0;
        if (const auto key = defaultRouteKey(message, interfaceIndex))
            m_defaultRoutes.erase(*key);
        break;
    }
    case RTM_NEWLINK:
    case RTM_DELLINK:
        handleLink(message, inDump);
        break;
    }
}

void NetlinkRouteSource::handleLink(const nlmsghdr* message, bool inDump)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    // A deleted link counts as not running.
    const bool running = message->nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_RUNNING);
    const auto known = m_linkRunning.find(link->ifi_index);
    const bool wasRunning = known != m_linkRunning.end() && known->second;
    m_linkRunning[link->ifi_index] = running;
    // Written and then erased for a deleted link, so its index leaves no entry behind.
    if (message->nlmsg_type == RTM_DELLINK)
        m_linkRunning.erase(link->ifi_index);
    // During a dump only the state is recorded: a link found running at start-up is not a link
    // coming up.
    if (inDump || running == wasRunning)
        return;
    if (running) {
        // Routes through it may carry traffic again without any route message.
        queueDump(RTM_GETROUTE);
        return;
    }
    // The kernel drops or disables a link's routes without saying so; forget them, so the same
    // route counts as new once the link is back.
    std::erase_if(m_defaultRoutes, [&](const auto& entry) { return entry.second.interfaceIndex == link->ifi_index; });
}

void NetlinkRouteSource::queueDump(std::uint16_t type)
{
    // Each type waits in the queue at most once; a repeated request merges with the queued one.
    if (std::find(m_pendingDumps.begin(), m_pendingDumps.end(), type) == m_pendingDumps.end())
        m_pendingDumps.push_back(type);
    // One dump at a time: a request made while one is being read waits for finishDump.
    if (m_dumpType == 0)
        startNextDump();
}

void NetlinkRouteSource::startNextDump()
{
    // A failed send is logged and the next queued type is tried; if none can be sent, m_dumpType
    // stays 0.
    while (!m_pendingDumps.empty() && m_notifier) {
        const std::uint16_t type = m_pendingDumps.front();
        m_pendingDumps.pop_front();
        struct {
            nlmsghdr header;
            union {
                ifinfomsg link;
                rtmsg route;
            } body;
        } request{};
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // A fresh sequence number per dump tells its replies from those of an earlier dump.
        request.header.nlmsg_seq = ++m_dumpSequence;
        // The body stays zeroed, so its family is AF_UNSPEC, which asks for every family.
        request.header.nlmsg_len =
            NLMSG_LENGTH(type == RTM_GETLINK ? sizeof request.body.link : sizeof request.body.route);
        // nl_pid 0 addresses the kernel.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_socket.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                     sizeof kernel)
            >= 0) {
            m_dumpType = type;
            m_dumpedRoutes.clear();
            return;
        }
        qCWarning(lcPlatformApp).noquote() << "Cannot read the routing table:" << errnoText(errno);
    }
}

void NetlinkRouteSource::finishDump()
{
    // A link dump has already updated m_linkRunning message by message; only a route dump replaces
    // the route set.
    if (m_dumpType == RTM_GETROUTE) {
        // Known {A} and dumped {A, B}: B is new, so a report is pending. Dumped {A} alone reports
        // nothing, and routes missing from the dump are dropped.
        for (const auto& [key, route] : m_dumpedRoutes)
            if (!m_defaultRoutes.contains(key))
                m_reportPending = true;
        m_defaultRoutes = std::move(m_dumpedRoutes);
        m_dumpedRoutes.clear();
    }
    m_dumpType = 0;
    startNextDump();
}

void NetlinkRouteSource::stopWatching(const QString& reason)
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // perhaps from inside its own signal
        m_notifier = nullptr;
    }
    // Logged on every call; after the first call there is no notifier left to disable.
    qCWarning(lcPlatformApp).noquote() << "Cannot follow the network's route changes (" + reason
                                              + "): a usable network is not seen";
}

} // namespace larkfold::platform
