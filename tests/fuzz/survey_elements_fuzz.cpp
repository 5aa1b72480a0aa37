// Fuzz target: a network's information elements as anyone on the channel may send them.
#include <cstdlib>
#include <cstring>

#include "wireless/survey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	survey_record rec;
	memset(&rec, 0, sizeof rec);
	rec.numsta = -1;
	uint32_t rate = 0;
	decode_elements(rec, rate, data, size);
	// The text fields stay terminated inside their own bytes.
	if (strnlen(rec.ssid, sizeof rec.ssid) == sizeof rec.ssid ||
	    strnlen(rec.enc, sizeof rec.enc) == sizeof rec.enc ||
	    strnlen(rec.radioname, sizeof rec.radioname) == sizeof rec.radioname || rec.enc[0] == ' ')
		abort();
	return 0;
}
