#pragma once
#include "core/uploadchannel.h"
#include "usage/usagesettings.h"

// What sends reports to the receiver lives in a module of its own
// (libardevo_upload.so, runtime/modules.h), loaded when the first report is
// due: a report goes once in fifteen days, and the network library, its TLS
// and its proxy and Kerberos chain should not be loaded at every start.
//
// The one symbol the module exports: a channel with the given settings (the
// caller owns it).
extern "C" using ArdevoUploadChannelEntry = ardevo::UploadChannel * (const ardevo::UsageSettings &);
