#pragma once

#include "rtu/Frames.h"
#include "serial/FormContext.h"

// Steps that every request takes in the same way.

// Drops unread bytes, reads everything as a byte array, and raises no receive events while the
// request is built. A refused write is skipped.
void ReceiveSetUp(CommControl& comm);

// The tail of the parameter write, the address read and the address change: the send log, the
// receive threshold, the log shown, then Connected and the bytes written, or NotConnected and
// nothing sent, without a message, when the port is closed.
void LogAndSend(FormContext& form, const RequestBytes& frame, int threshold);
