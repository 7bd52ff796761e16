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
  repeatedBarcode: 'الباركود مكرر داخل الملف',
} as const;
