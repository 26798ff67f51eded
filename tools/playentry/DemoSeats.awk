# The demo server's seats of a play entry's room file (RoomFile.h): a script
# line "demo-room LOCAL OTHER..." (and "demo-couple" for a couple room), so
# that the server answers the play screen's ready (4012) with every
# player's (4013) and the game starts as it would in a real room.
#   awk -f DemoSeats.awk ROOMFILE > script.txt     (exit 1: no local slot)
$1 == "mode" { mode = $2 }
$1 == "slot" { slots[++n] = $2 }
$1 == "local" { local = $2 }
END {
  if (local == "") exit 1
  line = "demo-room " local
  for (i = 1; i <= n; i++) if (slots[i] != local) line = line " " slots[i]
  print line
  if (mode == 3) print "demo-couple"
}
