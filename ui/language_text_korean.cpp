// The built-in Korean interface texts: those this program shows, and the names of item
// kinds, effects and directions.  Keys that are not listed have an empty built-in text.
#include "ui/language_builtin.h"

// Holds the same section and key pairs as EnglishBuiltInTexts, in the same order, with Korean text
// in most entries. Most LogMessage entries keep English text. Like the English table, it is a
// function-local static that is built once on the first call and returned by reference for the
// program's lifetime.
const std::vector<BuiltInText>& KoreanBuiltInTexts() {
  // clang-format off
  static const std::vector<BuiltInText> texts = {
      {"MainMenu", "MenuOption", "환경설정"},
      {"MainMenu", "MenuLogFile", "통신기록"},
      {"MainButton", "BtnPClose", "프로그램 종료"},
      {"MainButton", "BtnCon", "확  인"},
      {"MainButton", "PanelName5", "표출화면 위치설정"},
      {"FormComport", "FormComportButton1", "포트닫기"},
      {"FormComport", "FormComportButton2", "포트열기"},
      {"FormComport", "FormComportButton3", "ZEBL연결"},
      {"FormComport", "FormComportButton4", "접속끊기"},
      {"FormComport", "FormComportButton5", "접속하기"},
      {"FormComport", "FormComportrbSerial", "Serial 통신"},
      {"FormComport", "FormComportrbLAN", "Client TCP/IP 통신"},
      {"FormComport", "FormComportrbServer", "Server TCP/IP 통신"},
      {"FormComport", "FormComportrbUDP", "UDP/IP 통신"},
      {"FormComport", "FormComportLabel1", "통신 포트 설정   :"},
      {"FormComport", "FormComportLabel2", "통신 속도 설정   :"},
      {"FormComport", "FormComportLabel3", "DTR 흐름 제어   :"},
      {"FormComport", "FormComportLabel4", "RTS 흐름 제어   :"},
      {"FormComport", "FormComportLabel5", "ZEBL Local IP :"},
      {"FormComport", "FormComportLabel6", "ZEBL Local Port :"},
      {"FormComport", "FormComportcbDDNS", "Dynamic DNS"},
      {"FormComport", "FormComportSystem", "장치관리자"},
      {"FormServerDataTime", "FormServerDataTimeLabel4", "초"},
      {"FormServerDataTime", "FormServerDataTimergKindItem3", "측정문구"},
      {"FormServerDataTime", "FormServerDataTimeBtnSend", "전송"},
      {"FormLog", "FormLogCaption", "로그 보기"},
      {"FormLog", "FormLogcbAutoSave", "로그 데이터 자동 저장"},
      {"FormLog", "FormLogLabel1", "보관 기간 :"},
      {"FormLog", "FormLogLabel2", "일간..."},
      {"FormLog", "FormLogBtnLogSave", "로그저장"},
      {"FormLog", "FormLogBtnLogOpen", "로그열기"},
      {"FormOnOffTime", "FormOnOffTimeLabel2", "시간"},
      {"FormEtcSeting", "FormEtcSetingProgramType", "픽셀당 비트수(BPP) :"},
      {"FormEtcSeting", "FormSignSetingLabel1", "가로 :"},
      {"FormEtcSeting", "FormSignSetingLabel2", "세로 :"},
      {"FormEtcSeting", "FormSignSetingLabel3", "언어선택"},
      {"FormTimeSet", "FormTimeSetLabel1", "가로위치"},
      {"FormTimeSet", "FormTimeSetLabel2", "세로위치"},
      {"FormTimeSet", "FormTimeSetColor1", "검  정"},
      {"FormTimeSet", "FormTimeSetColor2", "적  색"},
      {"FormTimeSet", "FormTimeSetColor3", "녹  색"},
      {"FormTimeSet", "FormTimeSetColor4", "노  랑"},
      {"FormTimeSet", "FormTimeSetColor5", "파  랑"},
      {"FormTimeSet", "FormTimeSetColor6", "분  홍"},
      {"FormTimeSet", "FormTimeSetColor7", "청  록"},
      {"FormTimeSet", "FormTimeSetColor8", "흰  색"},
      {"Message", "MessageCaption", "메세지 창"},
      {"Message", "MessageButton03", "취소"},
      {"Message", "MessageButton04", "확인"},
      {"Message", "MessageButton17", "설정"},
      {"Message", "MessageButton18", "초기화"},
      {"Message", "Message06", "파일이 없습니다."},
      {"Message", "Message10", "화면 제어"},
      {"Message", "Message22", "현재 시간 동기화"},
      {"Message", "Message23", "일반 메시지"},
      {"Message", "Message24", "긴급 메시지"},
      {"Message", "Message25", "정보 메시지"},
      {"Message", "Message28", "정보 데이터 전송"},
      {"Message", "Message31", "파일을 읽을 수 없습니다."},
      {"Message", "Message44", "전송 실패"},
      {"Message", "Message76", "가장빠름"},
      {"Message", "Message77", "가장늦음"},
      {"Message", "Message86", "유니코드는 SD메모리가 장착된 제어보드에서만 사용할 수 있습니다."},
      {"Message", "Message87", "풀칼라 이미지가 포함되어 있습니다."},
      {"Message", "Message88", "3칼라 이미지가 포함되어 있습니다."},
      {"Message", "Message89", "표시목록에서 삭제해 주세요."},
      {"Message", "Message90", "랜카드를 찾고 있습니다. 잠시만 기다려 주세요."},
      {"Message", "LogMessage01", "Program Exit"},
      {"Message", "LogMessage02", "Program Start"},
      {"Message", "LogMessage07", "Power On"},
      {"Message", "LogMessage09", "Power Off"},
      {"Message", "LogMessage26", "ZEBL Screen Size Setting"},
      {"Message", "LogMessage29", "CDS값 읽기 [OK]"},
      {"Message", "LogMessage41", "D-Day Setting [OK]"},
      {"Message", "LogMessage44", "OPEN"},
      {"Message", "LogMessage45", "["},
      {"Message", "LogMessage46", "Display Start"},
      {"Message", "LogMessage47", "Display STOP"},
      {"Message", "LogMessage54", "ZEBL Connecting..."},
      {"Message", "LogMessage57", "Reserve Playlist"},
      {"Message", "LogMessage58", "Image File"},
      {"Message", "LogMessage59", "Reserve BG Playlist"},
      {"Message", "LogMessage60", "Video File"},
      {"Message", "LogMessage63", "Font Image"},
      {"Message", "LogMessage74", "Block Setup"},
      {"Message", "LogMessage76", "Font Information"},
      {"Effect", "EffectType1", "정지 효과"},
      {"Effect", "EffectType2", "전체 효과"},
      {"Effect", "EffectType3", "이동 하기"},
      {"Effect", "EffectType4", "닦아 내기"},
      {"Effect", "EffectType5", "블라 인드"},
      {"Effect", "EffectType6", "커튼 효과"},
      {"Effect", "EffectType7", "축소 효과"},
      {"Effect", "EffectType8", "확대 효과"},
      {"Effect", "EffectType9", "회전 효과"},
      {"Effect", "EffectType10", "배경깜박이기"},
      {"Effect", "EffectType11", "색상깜박이기"},
      {"Effect", "EffectType12", "3D 효과"},
      {"Effect", "EffectType13", "테스트모드"},
      {"Effect", "DirType1", "방향 없음"},
      {"Effect", "DirType2", "밝아 지기"},
      {"Effect", "DirType3", "어두워지기"},
      {"Effect", "DirType4", "수평 반사"},
      {"Effect", "DirType5", "수직 반사"},
      {"Effect", "DirType6", "왼     쪽"},
      {"Effect", "DirType7", "오 른 쪽"},
      {"Effect", "DirType8", "위     로"},
      {"Effect", "DirType9", "아 래 로"},
      {"Effect", "DirType10", "왼쪽 위로"},
      {"Effect", "DirType11", "위로아래로"},
      {"Effect", "DirType12", "왼쪽 이어서"},
      {"Effect", "DirType13", "왼쪽아래로"},
      {"Effect", "DirType14", "오른쪽위로"},
      {"Effect", "DirType15", "오른쪽아래로"},
      {"Effect", "DirType16", "중앙 으로"},
      {"Effect", "DirType17", "수평밖으로"},
      {"Effect", "DirType18", "수평안으로"},
      {"Effect", "DirType19", "수직밖으로"},
      {"Effect", "DirType20", "수직안으로"},
      {"Effect", "DirType21", "수평안밖으로"},
      {"Effect", "DirType22", "수직안밖으로"},
      {"Effect", "DirType23", "시계 반대"},
      {"Effect", "DirType24", "시계 방향"},
      {"Effect", "DirType25", "시계 반대2"},
      {"Effect", "DirType26", "시계 방향2"},
      {"Effect", "DirType27", "빨    강"},
      {"Effect", "DirType28", "녹    색"},
      {"Effect", "DirType29", "파    랑"},
      {"Effect", "DirType30", "하    양"},
      {"Effect", "DirType31", "전    체"},
      {"Effect", "DirType32", "순차 효과"},
      {"Effect", "DirType33", "무작위효과"},
      {"Effect", "DirType34", "효과없음"},
      {"Effect", "DirType46", "노    랑"},
  };
  // clang-format on
  return texts;
}

// Returns the Korean name of each of the 100 item kinds, indexed by kind number. It is filled over
// the same ranges as EnglishFileTypeNames, so the two tables line up slot for slot.
const std::array<QString, 100>& KoreanFileTypeNames() {
  // The lambda runs once, on the first call, and its result initializes the const static.
  static const std::array<QString, 100> names = [] {
    std::array<QString, 100> n;
    // Writes `to - from + 1` slots, with from and to both included, each holding the stem and a
    // two-digit counter that starts at 1. Both bounds must stay within 0 to 99, since operator[]
    // does not check them.
    auto run = [&n](int from, int to, const char* stem) {
      for (int v = from; v <= to; ++v) {
        // The stems here are Korean literals, so fromUtf8 decodes their bytes as UTF-8, which
        // holds only while the source file is saved as UTF-8. The arg call pads with '0' to width
        // 2: kind 30 in run(25, 49, ...) gets the counter 30 - 25 + 1 = 6, written as 06.
        n[v] = QString::fromUtf8(stem) + QStringLiteral("%1").arg(v - from + 1, 2, 10, QChar('0'));
      }
    };
    // Kinds 0 and 3 share one name in Korean.
    n[0] = QString::fromUtf8("이미지");
    // Kinds 1 and 2 keep their English names, and QStringLiteral suits them because they are plain
    // ASCII.
    n[1] = QStringLiteral("MiddleText");
    n[2] = QStringLiteral("SmallText");
    // Because kind 0 and kind 3 hold equal text, only the index tells the two apart.
    n[3] = QString::fromUtf8("이미지");
    // Kind 4 has a Korean name that no other fixed slot shares.
    n[4] = QString::fromUtf8("동영상");
    // These are fifteen slots, kinds 5 to 19, with counters 01 to 15.
    run(5, 19, "예비문구");
    // These are five slots, kinds 20 to 24, with counters 01 to 05; unlike the English stem, this
    // stem has no dot.
    run(20, 24, "정보문구");
    // These are twenty-five slots, kinds 25 to 49, with counters 01 to 25.
    run(25, 49, "측정문구");
    // Kind 50 takes the bare stem, the same stem that the run below numbers.
    n[50] = QString::fromUtf8("일반문구");
    // These are forty-nine slots: kind 51 gets counter 01 and kind 99 gets 49, so the counter
    // trails the kind by 50.
    run(51, 99, "일반문구");
    return n;
  }();
  // Every slot from 0 to 99 has been set above, so none is left as an empty QString.
  return names;
}
