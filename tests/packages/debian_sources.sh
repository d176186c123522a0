# shellcheck shell=bash
# Sourced by the scripts that make a Debian root for a test, never run.
#   debian_sources SUITE
# Prints the SUITE, SUITE-updates and SUITE-security entries of this machine's apt sources, one-line style,
# without their options: the root has Debian's keyring at the default place. A suite the machine's apt does
# not name (trixie on a Debian 12 machine) comes from the same archives as the machine's own release.
debian_sources()
{
  local found own
  found=$(_debian_sources_named "$1")
  if [ -z "$found" ] && own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}") && [ -n "$own" ] &&
    [ "$own" != "$1" ]; then
    found=$(_debian_sources_named "$own" | awk -v from="$own" -v to="$1" \
      '{ sub("^" from, to, $3); print }')
  fi
  [ -z "$found" ] || echo "$found"
}

_debian_sources_named()
{
  local f suite=$1
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
      awk -v s="$suite" '$1 == "deb" && ($3 == s || $3 == s "-updates" || $3 == s "-security") {
        line = "deb " $2 " " $3; for (i = 4; i <= NF; i++) line = line " " $i; print line }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v s="$suite" '
      function flush(  i, j, nu, ns, u, su) {
        if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
          nu = split(uris, u, " "); ns = split(suites, su, " ")
          for (i = 1; i <= nu; i++)
            for (j = 1; j <= ns; j++)
              if (su[j] == s || su[j] == s "-updates" || su[j] == s "-security")
                print "deb " u[i] " " su[j] " " components
        }
        types = uris = suites = components = enabled = ""
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }
      {
        k = index($0, ":"); if (k == 0) next
        key = tolower(substr($0, 1, k - 1)); value = substr($0, k + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value); gsub(/[ \t]+/, " ", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "components") components = value
        else if (key == "enabled") enabled = value
      }
      END { flush() }' "$f"
  done
}
