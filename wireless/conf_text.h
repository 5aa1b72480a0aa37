// wireless/conf_text.h: the text of one section of a daemon's configuration file, with every
// setting it reads checked on the way in.
//
// hostapd and wpa_supplicant read one directive a line: a CR, LF or NUL in a value would start
// a directive of its own (a MAC file, an update_config, a module to load). A section that read
// such a value is refused as a whole, and the caller leaves it out of the file.
#pragma once

#include <string>
#include <string_view>

class ConfText {
      public:
	explicit ConfText(std::string name) : name_(std::move(name)) {}

	// The setting <name>_<key> ("" or dflt when unset); a value that could start a new line
	// refuses the section.
	std::string get(std::string_view key, std::string_view dflt = "");
	std::string get_setting(std::string_view key, std::string_view dflt = ""); // a whole key
	std::string get_stored(std::string_view key, std::string_view dflt);       // stores dflt when unset
	bool is(std::string_view key, std::string_view v) { return get(key) == v; }
	bool has(std::string_view key, std::string_view word); // word in the list <name>_<key>

	void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
	void raw(std::string_view text) { text_ += text; }
	// Refuses the section for a reason other than a value (a missing setting), logged.
	void refuse(const std::string& why);

	const std::string& name() const { return name_; }
	const std::string& text() const { return text_; }
	bool refused() const { return !why_.empty(); }
	const std::string& why() const { return why_; }

      private:
	std::string checked(std::string_view key, std::string v);
	std::string name_;
	std::string text_;
	std::string why_;
};

bool has_line_break(std::string_view v); // CR, LF or NUL
