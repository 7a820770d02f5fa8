A=1 sudo cat <<-'E' "$(ls # )
) ${b} $c" `d` \é <<< [[ 1 ]]
	E
