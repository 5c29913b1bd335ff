// <windows.h> for a file that meets sockets too. Unless Winsock 2 came first,
// windows.h brings in Winsock 1, and the winsock2.h that libcurl, cpp-httplib
// and sockets.h include after it then warns and clashes with it. Such a file
// opens with this, ahead of anything that includes windows.h (wx does).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#endif
