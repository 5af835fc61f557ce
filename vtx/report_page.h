// The report's page: one HTML file with its style, script and data inside,
// so that it opens anywhere, offline, and can be mailed or archived whole.
#pragma once

#include <string>

// The page around data, a JSON object (see cmd_report.cpp for its fields);
// the title is bytes, shown as shown_name() shows them.
std::string report_page(const std::string& title, const std::string& data_json);
