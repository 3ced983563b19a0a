#pragma once
// The texts the user sees, exactly as the program shows them.
#include <string>

namespace zebmsg {
inline const std::u16string appTitle = u"Переформатування ключів";
inline const std::u16string folderDialogTitle = u"Вибір папки з ключами ZEB та сертифікатами";
inline const std::u16string zebPasswordRequired = u"Пароль захисту  ключа в форматі ZEB обов\"язковий";
inline const std::u16string keyFileMissing = u"Відсутній файл з особистим ключем (key-6.dat)";
// The command line's form of keyFileMissing for a key file named with --key: the name and ")" follow.
inline const std::u16string keyFileMissingNamed = u"Відсутній файл з особистим ключем (";
inline const std::u16string pfxInput =
    u"Файл містить особистий ключ в форматі PFX. Поле \"Пароль захисту ключа в форматі PKCS#12 (PFX)\"  игнорується.";
inline const std::u16string keyDecodeFailed = u"Помилка переформатування ключа";
inline const std::u16string certificateDecodeFailed = u"Помилка декодування сертифіката ";
inline const std::u16string noOwner = u"Неможливо знайти клієнтський сертифікат, що відповідає особистому ключу";
inline const std::u16string noIntermediate = u"Неможливо знайти проміжний сертифікат ЦСК";
inline const std::u16string noRoot = u"Неможливо знайти кореневий сертифікат ЦСК";
inline const std::u16string chainNoRoot = u"Лацюжок сертифікатів не закінчується кореневим сертифікатом ЦСК";
inline const std::u16string chainRootExpired = u"Кореневий сертифікат ЦСК не актуальний";
inline const std::u16string chainRootSignature = u"Недійсний цифровий підпис кореневого сертифіката ЦСК";
inline const std::u16string chainBroken = u"Неможливо побудувати ланцюжок сертифікатів";
inline const std::u16string chainNotCaPrefix = u"Сертифікат з серійным номером ";
inline const std::u16string chainNotCaSuffix = u" має бути сертифікатом ЦСК";
inline const std::u16string chainExpired = u"Сертифікат не актуальний";
inline const std::u16string chainSignature = u"Недійсний цифровий підпис сертифіката";
inline const std::u16string containerIntegrity = u"Помилка створення контейнера.";
inline const std::u16string keyCertMismatch = u"Сертифікат не відповідає особистому ключу";
inline const std::u16string containerWrongPassword = u"Помилка створення контейнера. Неправильний пароль?";
inline const std::u16string pfxWritten = u"Контейнер ключів в форматі PKCS#12 записано як ";
inline const std::u16string p8cWritten = u"Особистий ключ в форматі PKCS#8 записано як ";
inline const std::u16string p7bWritten = u"Сертифікати в форматі PKCS#7 записано як  ";
inline const std::u16string lineBreaks = u"\r\n\r\n";
// A refusal of this program's own (not in the original message table): the new key name must be a
// plain file name, so that typed text cannot change where the output files are written.
inline const std::u16string badAlias =
    u"Нове ім'я ключа має бути іменем файлу без шляху (без символів \"/\", \"\\\" та \"..\")";
// A refusal of this program's own: a password that comes as bytes (terminal, environment variable, file
// descriptor) must be UTF-8 text, or different byte strings would become the same password. Follows the
// name of the password ("Пароль захисту ключа в форматі ZEB").
inline const std::u16string passwordNotUtf8 =
    u" не є текстом UTF-8: перевірте кодування терміналу, змінної середовища чи файлу";
// Refusals and failures of the folders and files of a conversion (not in the original message table).
// A text that ends in ": " is followed by the file or folder it names.
inline const std::u16string folderMissing = u"Вибрана папка не існує або не є папкою: ";
inline const std::u16string keyFileNotRegular =
    u"Файл з особистим ключем не є звичайним файлом (це папка, канал або пристрій): ";
inline const std::u16string keyFileUnreadable = u"Неможливо прочитати файл з особистим ключем: ";
inline const std::u16string keyFileTooLarge =
    u"Файл з особистим ключем завеликий (понад 1 МіБ), це не файл ключа: ";
inline const std::u16string outputFolderDangling =
    u"Папка для нових файлів mykeys є посиланням на відсутню папку: ";
inline const std::u16string outputFolderNotFolder = u"На місці папки для нових файлів mykeys є файл, що не є папкою: ";
inline const std::u16string outputFolderFailed = u"Неможливо створити папку для нових файлів: ";
inline const std::u16string outputFolderBusy =
    u"Інше перетворення зараз записує файли в цю папку. Спробуйте ще раз, коли воно завершиться: ";
inline const std::u16string writeFailed = u"Помилка запису файлу ";
inline const std::u16string writeNothingReplaced = u"Жоден файл не замінено, попередні файли лишилися без змін.";
inline const std::u16string writeSetBroken =
    u"Увага: файли в папці mykeys тепер не належать до одного перетворення. Замінено новими: ";
inline const std::u16string writeSetKept = u"Лишилися попередніми або відсутні: ";
inline const std::u16string writeSetRepeat = u"Повторіть перетворення.";
// The second (key-agreement) key of a ZEB key container, written on request (not in the original
// message table). The reasons follow secondKeyNotWritten; a failed search or chain check of the
// second key gives the message the first key's would, after secondKeyNotWritten.
inline const std::u16string secondPfxWritten = u"Другий ключ (шифрування) в форматі PKCS#12 записано як ";
inline const std::u16string secondP8cWritten = u"Другий особистий ключ в форматі PKCS#8 записано як ";
inline const std::u16string secondP7bWritten = u"Сертифікати другого ключа в форматі PKCS#7 записано як ";
inline const std::u16string secondKeyNotWritten = u"Другий ключ (шифрування) не записано: ";
inline const std::u16string secondKeyAbsent = u"файл з ключем не містить другого ключа.";
inline const std::u16string secondCertificateMissing = u"у папці немає сертифіката з відкритим ключем другого ключа.";
inline const std::u16string secondKeyUnusable = u"другий ключ не вдалося прочитати: ";
// Refusals of this program's own: without a seeded random generator no key is signed or encrypted,
// so nothing is converted and no file is written.
inline const std::u16string randomNoKernel =
    u"Система не дала випадкових даних (getrandom, /dev/urandom): ключ не перетворено, жоден файл не записано.";
inline const std::u16string randomSelfTest =
    u"Генератор випадкових чисел не пройшов самоперевірку: ключ не перетворено, жоден файл не записано.";
// Names and file systems (this program's own messages). A new key name with control characters
// (a line break, a tab, an escape sequence) would make file names that a terminal cannot show.
inline const std::u16string aliasHasControls =
    u"Нове ім'я ключа не може містити керівних символів (перенесення рядка, табуляції, ESC тощо)";
// Two files of one set are one file of the folder (a case-insensitive file system: a FAT32 or exFAT
// stick, an SMB share): writeFailed + FILE + sameFileAs + OTHER + sameFileEnd.
inline const std::u16string sameFileAs = u" і ";
inline const std::u16string sameFileEnd =
    u" — це один файл у цій папці (файлова система не розрізняє великих і малих літер). Жоден файл не замінено, "
    u"попередні файли лишилися без змін. Вкажіть інше нове ім'я ключа.";
// A conversion that was interrupted (killed, power lost) while it replaced its files, found by the
// next one, which put the files of before back. Followed by the files.
inline const std::u16string interruptedSetRestored =
    u"Попереднє перетворення в цій папці було перервано під час заміни файлів; попередні файли відновлено: ";
// ... and files of that interrupted conversion that could not be told apart from later ones: kept.
inline const std::u16string interruptedSetKept =
    u"Попереднє перетворення в цій папці було перервано під час заміни файлів; ці файли можуть належати до "
    u"різних перетворень, їх залишено як є: ";
// Reasons after secondKeyNotWritten (not in the original message table): the container's second key
// is there but cannot be read; after secondKeyUnusable, a key whose curve or scalar is unusable.
inline const std::u16string secondKeyDamaged = u"другий ключ у файлі з ключем пошкоджений.";
inline const std::u16string keyParametersUnusable = u"ключ або його параметри пошкоджені чи непридатні.";
// Certificate and key files that cannot be used, named after the text (not in the original message
// table). fileReason* follow fileUnreadable's file name, after ": ".
inline const std::u16string fileUnreadable = u"Неможливо прочитати файл ";
inline const std::u16string fileReasonDenied = u"немає дозволу на читання";
inline const std::u16string fileReasonNotRegular = u"це не звичайний файл (папка, канал або пристрій)";
inline const std::u16string fileReasonMissing = u"файл не існує";
inline const std::u16string fileReasonIo = u"помилка читання з носія";
inline const std::u16string fileReasonOther = u"системна помилка ";
inline const std::u16string certificateFileTooLarge = u"Файл завеликий для файлу сертифікатів (понад 4 МіБ): ";
inline const std::u16string notCertificateOrKey =
    u"Файл не є сертифікатом, набором сертифікатів (PKCS#7) чи файлом ключа (key-6.dat, PKCS#12): ";
// Warnings of the certificate search, shown before its outcome (not in the original message table).
inline const std::u16string rootStoreFilePassedOver =
    u"Файл у сховищі кореневих сертифікатів не декодується, його пропущено: ";
inline const std::u16string chainCandidatesCapped =
    u"Забагато сертифікатів-кандидатів: спробувано не більше 1000 для кожної ланки ланцюжка в кожній папці "
    u"і не більше 100 ланцюжків, решту пропущено.";
// A PKCS#12 key file of another writer (not in the original message table): pfxForeign is followed
// by what keeps it from being converted, the parts joined by "; ".
inline const std::u16string pfxForeign =
    u"Файл ключа є контейнером PKCS#12 у формі або з ключем, які програма не перетворює: ";
inline const std::u16string pfxForeignMac = u"код цілісності (MAC) з хеш-функцією ";
inline const std::u16string pfxForeignNoMac = u"немає коду цілісності (MAC)";
inline const std::u16string pfxForeignMacIterations = u"кількість ітерацій коду цілісності (MAC) дорівнює 0";
inline const std::u16string pfxForeignKeyEncryption = u"ключ зашифровано алгоритмом ";
inline const std::u16string pfxForeignCertificateEncryption = u"сертифікати зашифровано алгоритмом ";
inline const std::u16string pfxForeignKeyAlgorithm = u"ключ алгоритму ";
inline const std::u16string pfxForeignKeyAlgorithmSuffix = u", а не ДСТУ 4145";
// A key file whose parameters ask for more iterations (or a longer derived key) than the program
// derives (not in the original message table).
inline const std::u16string keyWorkLimit =
    u"Помилка переформатування ключа: файл ключа вимагає більше ітерацій обчислення ключа з пароля, ніж 200000, "
    u"або довшого ключа, ніж 32 байти; такий файл не створено цією системою";
} // namespace zebmsg
