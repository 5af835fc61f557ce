#include "report_page.h"

#include <stdexcept>
#include <string_view>

#include "report_page_text.h"
#include "shown_name.h"

namespace {

// Escapes the title for HTML text.
std::string html_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// JSON inside a script element must not contain "</", which would end it.
std::string script_safe(const std::string& json) {
    std::string out;
    for (std::size_t i = 0; i < json.size(); ++i) {
        out += json[i];
        if (json[i] == '<' && i + 1 < json.size() && json[i + 1] == '/') out += "\\";
    }
    return out;
}

struct Slot {
    std::string_view marker;
    const std::string& text;
};

// vtx/report/page.html with each marker replaced by its text, in the order the
// markers stand in the page; what is put in is never searched for markers.
std::string filled(std::string_view page, std::initializer_list<Slot> slots) {
    std::string out;
    for (const Slot& slot : slots) {
        const std::size_t at = page.find(slot.marker);
        if (at == std::string_view::npos) throw std::logic_error("report page lacks " + std::string(slot.marker));
        out.append(page.substr(0, at));
        out += slot.text;
        page.remove_prefix(at + slot.marker.size());
    }
    out.append(page);
    return out;
}

}  // namespace

std::string report_page(const std::string& title, const std::string& data_json) {
    const std::string style(page_css, page_css_size), script(page_js, page_js_size);
    return filled(std::string_view(page_html, page_html_size), {{"@TITLE@", html_text(shown_name(title))},
                                                                {"@STYLE@", style},
                                                                {"@DATA@", script_safe(data_json)},
                                                                {"@SCRIPT@", script}});
}
