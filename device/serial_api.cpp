/*
 * Gathers the Windows file and comm-port functions into one SerialApi table, and starts the global
 * serialApi with it.
 */
#include "device/serial_api.h"

SerialApi SystemSerialApi() {
    return SerialApi{CreateFileA, CloseHandle, GetCommState, SetCommState,  SetCommTimeouts,
                     ReadFile,    WriteFile,   PurgeComm,    ClearCommError};
}

SerialApi serialApi = SystemSerialApi();
