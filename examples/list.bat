住所録のサンプルを読み順に一覧するバッチファイルです。
#START
#OPEN
"JUSHO"
#INDEX
"読み順"
#LIST
"STDOUT"
"1,2,3,5,6,7"
#TOP
"==== \d  (\i) ====\n"
#SEPA
"\n"
#LAST
"==== おわり ====\n"
#LEFT
"[\c] \f: "
#MID
"\n       \f: "
#RIGHT
"\n"
#CR
"\n             "
#END
