# The task SYSTEM starts here: wait a second, note the frame, and end.
label SYSTEM_START
wait frames=60
frames_seen = frame_count
exit
