// wireless/conf_text.cpp: checked reads of settings into a section's text.
#include "wireless/conf_text.h"

#include <cstdarg>

#include "platform/store/nvram.h"
#include "platform/system/log.h"
#include "platform/system/text.h"

bool has_line_break(std::string_view v)
{
	return v.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string ConfText::checked(std::string_view key, std::string v)
{
	if (has_line_break(v)) {
		if (why_.empty())
			why_ = "the setting " + std::string(key) + " holds a line break";
		return "";
	}
	return v;
}

std::string ConfText::get_setting(std::string_view key, std::string_view dflt)
{
	std::string v = nvram_safe_get(key);
	return checked(key, v.empty() ? std::string(dflt) : v);
}

std::string ConfText::get(std::string_view key, std::string_view dflt)
{
	return get_setting(name_ + "_" + std::string(key), dflt);
}

std::string ConfText::get_stored(std::string_view key, std::string_view dflt)
{
	std::string full = name_ + "_" + std::string(key);
	return checked(full, nvram_default_get(full, dflt));
}

bool ConfText::has(std::string_view key, std::string_view word) { return has_word(get(key), word); }

void ConfText::add(const char* fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	text_ += vstrprintf(fmt, ap);
	va_end(ap);
}

void ConfText::refuse(const std::string& why)
{
	if (why_.empty())
		why_ = why;
}
