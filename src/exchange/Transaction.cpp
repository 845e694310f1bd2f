/*
 * Ties a Transaction to the port it was made for, and checks a reply according to the
 * transaction's shape. MadeFor compares both the port number and the settings string, so a changed
 * baud rate on the same port counts as another line.
 */
#include "exchange/Transaction.h"

#include "serial/CommControl.h"

LinePort PortOf(const CommControl& comm) { return {comm.CommPort(), comm.Settings()}; }

bool MadeFor(const Transaction& transaction, const CommControl& comm) {
    return transaction.port.port == comm.CommPort() && transaction.port.settings == comm.Settings();
}

ReplyCheck CheckReply(const Transaction& transaction, std::span<const std::uint8_t> reply) {
    switch (transaction.shape) {
    case ReplyShape::Read: return CheckReadReply(transaction.frame, reply);
    case ReplyShape::AddressRead: return CheckAddressReply(reply);
    case ReplyShape::Echo: return CheckEcho(transaction.frame, reply);
    }
    // Reached only for a shape outside the enum's three values; such a reply counts as not
    // answering the request.
    return {ReplyVerdict::WrongReply};
}
