# The help of btdx (`btdx --help`, `btdx COMMAND --help`) as records that
# the shell completions read, one a line:
#   command NAME                        a command that the help lists
#   option NAME VALUE [CHOICE...]       an option, the placeholder of its
#                                       value ("-" for none) and the values
#                                       that its description lists
#   positional NAME                     a placeholder of the usage line
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
tolower($1) == "usage:" {
  for (i = 2; i <= NF; i++) {
    w = $i; gsub(/[][]/, "", w); sub(/\.\.\.$/, "", w)
    if (w ~ /^[A-Z][A-Z_]*$/ && w != "OPTIONS") print "positional", w
  }
  next
}
/^[^ \t].*:[ \t\r]*$/ { listing = ($0 ~ /ommands/); next }
/^[ \t\r]*$/ { listing = 0; next }
listing && /^[ \t]/ { print "command", $1; next }
{
  line = trim($0)
  if (line !~ /^-/) next
  # Two blanks part the option from what it does.
  at = index(line, "  ")
  named = at ? substr(line, 1, at - 1) : line
  text = at ? substr(line, at) : ""
  gsub(/[,=|]/, " ", named)
  n = split(named, word, " ")
  names = ""; value = "-"
  for (i = 1; i <= n; i++) {
    if (word[i] ~ /^--?[A-Za-z0-9]/) { names = names " " word[i]; continue }
    if (word[i] ~ /^[A-Z][A-Z_]*(:[A-Z_]+)?$/) { value = word[i]; sub(/:.*/, "", value) }
    break
  }
  choices = ""
  if (value != "-" && match(text, /\([^)]*\)/)) {
    k = split(substr(text, RSTART + 1, RLENGTH - 2), item, /, */)
    for (j = 1; j <= k; j++) if (item[j] ~ /^[a-z0-9_-]+$/) choices = choices " " item[j]
  }
  m = split(names, name, " ")
  for (j = 1; j <= m; j++) print "option", name[j], value choices
}
