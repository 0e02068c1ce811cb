#pragma once
// Reading an IVI-3.5 configuration store file into the server's objects.
#include <string>

#include "platform/ivi/iviconfigstore.h"
#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

// Fills contents from the file at path. On failure returns the refusal for Deserialize and
// describes it in *error; contents is then partly filled and must be dropped.
HRESULT IviReadStoreFile(const std::string& path, IviStoreContents& contents, std::string* error);
// The same for a store's text already in memory; path only names it in the description.
HRESULT IviReadStoreText(const std::string& path, const std::string& text, IviStoreContents& contents,
                         std::string* error);

TDC_PLATFORM_INSIDE_END
