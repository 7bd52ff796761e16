// The texts that are shown in one language whatever the interface language is: they have no
// dictionary entry yet, or they come before the dictionaries load. Kept in one place so moving one
// into the dictionaries is a one-line change at its use.

export const FIXED = {
  // Before the dictionaries load (the start-up frame) and when a failure carries no text of its own.
  loading: 'جاري التحميل...',
  genericError: 'حدث خطأ',
  mainBranch: 'الرئيسي',
  // The units dialog's save notice.
  saved: 'Saved',
  unitNameArPlaceholder: 'وحدة القياس (AR)',
  productsShown: (from: number, to: number, n: number) => `عرض ${from}–${to} من ${n} منتج`,
  purchasesShown: (from: number, to: number, n: number) => `عرض ${from}–${to} من ${n} فاتورة`,
  // The dashboard's backup-now button, whatever went wrong.
  backupUploadFailed: 'فشل رفع النسخة الاحتياطية. تحقق من إعدادات المزامنة.',
  // The backup tab's automatic-backup line and its badge for an uploaded copy.
  autoBackupLast: 'آخر نسخ احتياطي تلقائي:',
  autoBackupUploaded: 'مرفوعة',
} as const;

// Why a products file could not be read.
export const IMPORT_FILE_TEXTS = {
  tooLarge: 'الحد الأقصى لحجم الملف هو 10MB',
  badCsv: 'تعذر قراءة ملف CSV',
  noSheets: 'ملف Excel لا يحتوي على أوراق',
  unsupported: 'نوع الملف غير مدعوم',
  empty: 'الملف فارغ',
  noData: 'الملف لا يحتوي على بيانات',
  tooManyRows: 'الحد الأقصى للاستيراد هو 50000 صف',
} as const;

// What the check of a products file says about one row.
export const IMPORT_ROW_TEXTS = {
  nameRequired: 'اسم المنتج مطلوب',
  badSalePrice: 'سعر البيع غير صالح',
  badMinSalePrice: 'أقل سعر بيع غير صالح',
  badPurchasePrice: 'سعر الشراء غير صالح',
  storedBarcode: 'باركود موجود مسبقاً وسيتم تحديثه أو تخطيه',
  repeatedBarcode: 'الباركود مكرر داخل الملف ولن يُستورد هذا الصف',
  exponentBarcode: 'الباركود مكتوب بصيغة أسية (مثل 6.29E+12) ولا يمكن مسحه: اكتبه كنص في الملف',
  tooLong: 'نص أطول من الحد المسموح',
  controlCharacters: 'النص يحتوي على رموز تحكم غير مسموح بها',
} as const;

// The cloud-sync settings tab: one language whatever the interface language is.
export const CLOUD_SYNC_TEXTS = {
  settingsTitle: 'إعدادات المزامنة السحابية',
  endpointLabel: 'رابط الخادم',
  endpointPlaceholder: 'https://sync.example.com',
  tokenLabel: 'رمز التزامن',
  tokenPlaceholder: 'xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx',
  testOk: '✅ الخادم متاح ويستجيب بشكل صحيح',
  testFail: '❌ تعذر الاتصال بالخادم، تحقق من الرابط',
  test: 'اختبار الاتصال',
  testing: 'جاري الاختبار...',
  save: 'حفظ',
  saving: 'جاري الحفظ...',
  saved: 'تم حفظ إعدادات المزامنة بنجاح',
  instantTitle: 'مزامنة فورية',
  instantLine: 'ارفع جميع البيانات (مبيعات، منتجات، عملاء...) إلى السحابة الآن',
  syncNow: '☁️ مزامنة الآن',
  syncing: '⏳ جاري المزامنة...',
  synced: (records: number) => `✅ تمت المزامنة — ${records} سجل`,
  syncFailed: (error: string) => `❌ ${error}`,
  lastSync: 'آخر مزامنة:',
  lastAutoRun: 'آخر مزامنة تلقائية:',
  lastRun: 'آخر دورة:',
  lastRunValue: (synced: number, failed: number) => `${synced} منجح · ${failed} فشل`,
  pending: 'معلق:',
  pendingValue: (count: number) => `${count} سجل`,
  lastError: (error: string) => `آخر خطأ: ${error}`,
  autoNote: '🔄 المزامنة تتم تلقائياً كل 5 دقائق — لا حاجة لأي إجراء يدوي',
  guideTitle: 'دليل الإعداد للصيدليات الجديدة:',
  guideLines: ['١. احصل على رابط الخادم والرمز من مزود البرنامج', '٢. أدخلهما هنا واضغط "حفظ"', '٣. البيانات ستتزامن تلقائياً كل 5 دقائق'],
  // The relative times and the health labels.
  never: 'لم تتم مزامنة بعد',
  moments: 'منذ لحظات',
  minutesAgo: (n: number) => `منذ ${n} دقيقة`,
  hoursAgo: (n: number) => `منذ ${n} ساعة`,
  daysAgo: (n: number) => `منذ ${n} يوم`,
  unconfigured: 'غير مهيأ',
  healthy: 'ممتاز — نشط',
  stale: 'تحذير — آخر مزامنة قديمة',
  failing: 'خطأ — فشل آخر مزامنة',
  stopped: 'منقطع — المزامنة متوقفة',
  showToken: 'إظهار الرمز',
  hideToken: 'إخفاء الرمز',
  // An owner server not yet set up, said in words instead of the back end's setting names.
  noServer: 'لم يُحدَّد خادم المزامنة بعد، فلا تُرسَل أي بيانات. أدخل رابط الخادم والرمز ثم اضغط "حفظ".',
  noServerRefusal: 'لم يُحدَّد خادم المزامنة بعد',
  noTokenRefusal: 'لم يُحدَّد رمز المزامنة بعد',
} as const;
