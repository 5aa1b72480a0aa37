// wireless/security_led.cpp: the security LEDs, one per radio for the first two radios.
#include "platform/router/board.h"
#include "wireless/wireless.h"

namespace {

constexpr int kLedWlan0 = 17;
constexpr int kLedWlan1 = 18;

} // namespace

void security_led(std::string_view ifname, bool on)
{
	std::string_view radio = ifname.substr(0, 5);
	int led = radio == "wlan0" ? kLedWlan0 : radio == "wlan1" ? kLedWlan1 : -1;
	if (led >= 0)
		led_control(led, on ? 0 : 1);
}
