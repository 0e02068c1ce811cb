#pragma once
// Registers the root coclass's ProgID in the process's class table, as the COM server's
// registration would, so that error objects name their source.
void RegisterRootProgId();
