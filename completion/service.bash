# Bash completion for service and nvram. Installed under both names in bash-completion's
# completions directory; it can also be sourced by hand.
#
# Everything offered comes from the programs themselves: the service names and the methods of
# each from service's own listing (service with no arguments), nvram's commands from its usage
# text, and the keys from the settings store (nvram keys).

# The services of the listing, or with a name, the methods that service has.
_service_listing()
{
	"$1" 2>/dev/null | awk -v want="${2-}" '
		/^\t/ {
			if (want == "") { print $1; next }
			if ($1 != want) next
			for (i = 2; i <= NF; i++)
				if ($i ~ /^\[(start|stop|restart|main)\]$/)
					print substr($i, 2, length($i) - 2)
		}' | sort -u
}

_service()
{
	local cur=${COMP_WORDS[COMP_CWORD]} prog=${COMP_WORDS[0]}
	COMPREPLY=()
	case $COMP_CWORD in
	1) mapfile -t COMPREPLY < <(compgen -W "$(_service_listing "$prog")" -- "$cur") ;;
	2) mapfile -t COMPREPLY < <(compgen -W "$(_service_listing "$prog" "${COMP_WORDS[1]}")" -- "$cur") ;;
	3) [[ ${COMP_WORDS[2]} == start ]] && mapfile -t COMPREPLY < <(compgen -W "-f" -- "$cur") ;;
	esac
	return 0
}

_nvram()
{
	local cur=${COMP_WORDS[COMP_CWORD]} prog=${COMP_WORDS[0]}
	COMPREPLY=()
	if [[ $COMP_CWORD == 1 ]]; then
		local commands
		commands=$("$prog" 2>&1 | awk '$1 == "usage:" { print $3 } $1 == "nvram" { print $2 }' | sort -u)
		mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
		return 0
	fi
	[[ $COMP_CWORD == 2 ]] || return 0
	case ${COMP_WORDS[1]} in
	get | unset | show | keys)
		mapfile -t COMPREPLY < <("$prog" keys "$cur" 2>/dev/null)
		;;
	set)
		mapfile -t COMPREPLY < <("$prog" keys "$cur" 2>/dev/null | sed 's/$/=/')
		compopt -o nospace 2>/dev/null
		;;
	export | import | export-text | import-text)
		mapfile -t COMPREPLY < <(compgen -f -- "$cur")
		;;
	esac
	return 0
}

complete -F _service service
complete -F _nvram nvram
