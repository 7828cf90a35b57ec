// The integrity certificate's own text table, in the order en, nl, it, fr, de, es, pt.
#include "services/reports/certificate/certificate_texts.h"

#include "services/reports/i18n/translations.h"

namespace kestrova::reports::certificate {
namespace {

// An entry pairs a key with seven texts whose position decides the language: slot 0 is English,
// slot 1 Dutch, slot 6 Portuguese. language_index supplies that position from i18n::kLanguages, so
// a text put in the wrong slot shows up in the wrong language without any error. Keys starting
// with "st_" and "v_" are composed at run time from a check's status and the certificate's
// verdict, so a new status or verdict needs a matching entry here. The disclaimer quotes the
// st_review and st_pass words in each language; change them together.
constexpr i18n::TranslationEntry kTexts[] = {
    {"title",
     {"Statement Integrity Certificate", "Integriteitscertificaat Afschrift",
      "Certificato di integrità dell'estratto conto", "Certificat d'intégrité du relevé",
      "Integritätszertifikat des Kontoauszugs", "Certificado de integridad del extracto",
      "Certificado de integridade do extrato"}},
    {"file", {"File", "Bestand", "File", "Fichier", "Datei", "Archivo", "Ficheiro"}},
    {"sha256",
     {"SHA-256 fingerprint", "SHA-256-vingerafdruk", "Impronta SHA-256", "Empreinte SHA-256",
      "SHA-256-Fingerabdruck", "Huella SHA-256", "Impressão digital SHA-256"}},
    {"bank", {"Bank", "Bank", "Banca", "Banque", "Bank", "Banco", "Banco"}},
    {"account", {"Account", "Rekening", "Conto", "Compte", "Konto", "Cuenta", "Conta"}},
    {"holder",
     {"Account holder", "Rekeninghouder", "Intestatario", "Titulaire du compte", "Kontoinhaber",
      "Titular de la cuenta", "Titular da conta"}},
    {"period", {"Period", "Periode", "Periodo", "Période", "Zeitraum", "Periodo", "Período"}},
    {"txns",
     {"Transactions", "Transacties", "Operazioni", "Opérations", "Buchungen", "Movimientos",
      "Movimentos"}},
    {"check",
     {"Integrity check", "Integriteitscontrole", "Controllo di integrità", "Contrôle d'intégrité",
      "Integritätsprüfung", "Control de integridad", "Verificação de integridade"}},
    {"result", {"Result", "Resultaat", "Esito", "Résultat", "Ergebnis", "Resultado", "Resultado"}},
    {"detail",
     {"Detail", "Toelichting", "Dettaglio", "Détail", "Einzelheiten", "Detalle", "Detalhe"}},
    {"chk_ledger",
     {"Ledger reconciliation", "Saldoaansluiting", "Riconciliazione dei saldi",
      "Rapprochement des soldes", "Saldenabstimmung", "Conciliación de saldos",
      "Reconciliação de saldos"}},
    {"chk_capture",
     {"Capture verification (printed totals)", "Controle van de inlezing (afgedrukte totalen)",
      "Verifica dell'acquisizione (totali stampati)", "Vérification de la saisie (totaux imprimés)",
      "Prüfung der Erfassung (gedruckte Summen)", "Verificación de la captura (totales impresos)",
      "Verificação da captura (totais impressos)"}},
    {"chk_signature",
     {"Digital signature (PAdES)", "Digitale handtekening (PAdES)", "Firma digitale (PAdES)",
      "Signature électronique (PAdES)", "Digitale Signatur (PAdES)", "Firma digital (PAdES)",
      "Assinatura digital (PAdES)"}},
    {"chk_tamper",
     {"Tampering indicators", "Aanwijzingen voor manipulatie", "Indicatori di manomissione",
      "Indicateurs de falsification", "Manipulationsindikatoren", "Indicadores de manipulación",
      "Indicadores de adulteração"}},
    {"chk_benford",
     {"Benford first-digit test", "Benford-toets eerste cijfer",
      "Test di Benford sulla prima cifra", "Test de Benford du premier chiffre",
      "Benford-Test der ersten Ziffer", "Prueba de Benford del primer dígito",
      "Teste de Benford do primeiro dígito"}},
    {"chk_round",
     {"Round-amount rate", "Aandeel ronde bedragen", "Quota di importi tondi",
      "Proportion de montants ronds", "Anteil runder Beträge", "Proporción de importes redondos",
      "Proporção de montantes redondos"}},
    {"st_pass", {"PASS", "IN ORDE", "SUPERATO", "CONFORME", "BESTANDEN", "CORRECTO", "APROVADO"}},
    {"st_review",
     {"REVIEW", "CONTROLEREN", "DA VERIFICARE", "À EXAMINER", "PRÜFEN", "REVISAR", "REVER"}},
    {"st_info", {"INFO", "INFO", "INFO", "INFO", "INFO", "INFO", "INFO"}},
    {"st_na", {"N/A", "N.V.T.", "N/D", "N/A", "N/A", "N/D", "N/D"}},
    {"v_verified",
     {"VERIFIED — cryptographically proven genuine", "GEVERIFIEERD — cryptografisch bewezen echt",
      "VERIFICATO — autenticità dimostrata crittograficamente",
      "VÉRIFIÉ — authenticité prouvée cryptographiquement",
      "VERIFIZIERT — Echtheit kryptografisch nachgewiesen",
      "VERIFICADO — autenticidad demostrada criptográficamente",
      "VERIFICADO — autenticidade comprovada criptograficamente"}},
    {"v_clean",
     {"CLEAN — no integrity issues detected", "SCHOON — geen integriteitsproblemen gevonden",
      "REGOLARE — nessun problema di integrità rilevato",
      "SAIN — aucun problème d'intégrité détecté",
      "EINWANDFREI — keine Integritätsprobleme festgestellt",
      "LIMPIO — no se han detectado problemas de integridad",
      "LIMPO — não foram detetados problemas de integridade"}},
    {"v_review",
     {"FINDINGS REQUIRE REVIEW", "BEVINDINGEN VEREISEN CONTROLE", "RISULTANZE DA VERIFICARE",
      "CONSTATS À EXAMINER", "BEFUNDE ERFORDERN PRÜFUNG", "HALLAZGOS REQUIEREN REVISIÓN",
      "CONCLUSÕES REQUEREM REVISÃO"}},
    {"generated",
     {"Generated", "Aangemaakt", "Generato", "Généré le", "Erstellt am", "Generado", "Gerado"}},
    {"disclaimer",
     {"This certificate summarises automated integrity checks performed locally by Kestrova on the "
      "file identified above. A REVIEW status is a statistical or structural indicator, not proof "
      "of fraud; a PASS status does not exclude manipulation outside the scope of these checks.",
      "Dit certificaat vat de geautomatiseerde integriteitscontroles samen die Kestrova lokaal "
      "heeft uitgevoerd op het hierboven vermelde bestand. De status CONTROLEREN is een "
      "statistische of structurele aanwijzing en geen bewijs van fraude; de status IN ORDE sluit "
      "manipulatie buiten de reikwijdte van deze controles niet uit.",
      "Il presente certificato riassume i controlli di integrità automatici eseguiti localmente da "
      "Kestrova sul file sopra indicato. Lo stato DA VERIFICARE è un indicatore statistico o "
      "strutturale e non una prova di frode; lo stato SUPERATO non esclude manipolazioni estranee "
      "all'ambito di questi controlli.",
      "Le présent certificat résume les contrôles d'intégrité automatisés effectués localement par "
      "Kestrova sur le fichier identifié ci-dessus. Le statut À EXAMINER est un indicateur "
      "statistique ou structurel, et non une preuve de fraude ; le statut CONFORME n'exclut pas "
      "une manipulation échappant au champ de ces contrôles.",
      "Dieses Zertifikat fasst die automatisierten Integritätsprüfungen zusammen, die Kestrova "
      "lokal an der oben bezeichneten Datei durchgeführt hat. Der Status PRÜFEN ist ein "
      "statistischer oder struktureller Hinweis und kein Beweis für Betrug; der Status BESTANDEN "
      "schließt Manipulationen außerhalb des Umfangs dieser Prüfungen nicht aus.",
      "Este certificado resume los controles de integridad automatizados que Kestrova ha realizado "
      "localmente sobre el archivo identificado más arriba. El estado REVISAR es un indicio "
      "estadístico o estructural, no una prueba de fraude; el estado CORRECTO no excluye "
      "manipulaciones ajenas al alcance de estos controles.",
      "Este certificado resume as verificações de integridade automáticas realizadas localmente "
      "pela Kestrova sobre o ficheiro acima identificado. O estado REVER é um indicador "
      "estatístico ou estrutural e não uma prova de fraude; o estado APROVADO não exclui "
      "manipulações fora do âmbito destas verificações."}},
};

// The titles of the authenticity findings, by code, for the tampering check's detail.
constexpr i18n::TranslationEntry kFindingTitles[] = {
    {"DIGITAL_SIGNATURE_VERIFIED",
     {"Cryptographically verified genuine document", "Cryptografisch geverifieerd echt document",
      "Documento autentico verificato crittograficamente",
      "Document authentique vérifié cryptographiquement",
      "Kryptografisch als echt bestätigtes Dokument",
      "Documento auténtico verificado criptográficamente",
      "Documento autêntico verificado criptograficamente"}},
    {"DIGITAL_SIGNATURE_UNVERIFIED_ISSUER",
     {"Signed and intact, but issuer not independently recognised",
      "Ondertekend en ongewijzigd, maar uitgever niet onafhankelijk herkend",
      "Firmato e integro, ma emittente non riconosciuto in modo indipendente",
      "Signé et intact, mais émetteur non reconnu de manière indépendante",
      "Signiert und unverändert, Aussteller aber nicht unabhängig erkannt",
      "Firmado e íntegro, pero emisor no reconocido de forma independiente",
      "Assinado e íntegro, mas emissor não reconhecido de forma independente"}},
    {"DIGITAL_SIGNATURE_INVALID",
     {"Digital signature failed verification", "Digitale handtekening niet geldig",
      "Verifica della firma digitale non riuscita", "Échec de la vérification de la signature",
      "Digitale Signatur nicht gültig", "La firma digital no superó la verificación",
      "A assinatura digital falhou a verificação"}},
    {"NO_TEXT_LAYER",
     {"No digital text layer (image-only document)",
      "Geen digitale tekstlaag (document bestaat alleen uit beeld)",
      "Nessun livello di testo digitale (documento solo immagine)",
      "Pas de couche de texte numérique (document image uniquement)",
      "Keine digitale Textebene (reines Bilddokument)",
      "Sin capa de texto digital (documento solo de imagen)",
      "Sem camada de texto digital (documento apenas em imagem)"}},
    {"IMAGE_EDITOR_SOFTWARE",
     {"Created or edited with image-editing software",
      "Gemaakt of bewerkt met beeldbewerkingssoftware",
      "Creato o modificato con software di fotoritocco",
      "Créé ou modifié avec un logiciel de retouche d'image",
      "Mit Bildbearbeitungssoftware erstellt oder bearbeitet",
      "Creado o editado con software de edición de imágenes",
      "Criado ou editado com software de edição de imagem"}},
    {"PDF_EDITOR_SOFTWARE",
     {"Passed through a PDF / office editor", "Bewerkt met een pdf- of kantoorprogramma",
      "Passato per un editor PDF / da ufficio", "Passé par un éditeur PDF / bureautique",
      "Durch einen PDF- bzw. Office-Editor gegangen", "Pasó por un editor de PDF / ofimática",
      "Passou por um editor de PDF / escritório"}},
    {"GENERIC_GENERATOR",
     {"Not produced by a recognised bank export system",
      "Niet gemaakt door een herkend exportsysteem van een bank",
      "Non prodotto da un sistema di esportazione bancario riconosciuto",
      "Non produit par un système d'export bancaire reconnu",
      "Nicht von einem erkannten Exportsystem einer Bank erzeugt",
      "No generado por un sistema de exportación bancario reconocido",
      "Não produzido por um sistema de exportação bancário reconhecido"}},
    {"ADDED_ANNOTATIONS",
     {"Contains added annotations or text boxes", "Bevat toegevoegde aantekeningen of tekstvakken",
      "Contiene annotazioni o caselle di testo aggiunte",
      "Contient des annotations ou zones de texte ajoutées",
      "Enthält hinzugefügte Anmerkungen oder Textfelder",
      "Contiene anotaciones o cuadros de texto añadidos",
      "Contém anotações ou caixas de texto adicionadas"}},
    {"FONT_INCONSISTENCY",
     {"Altered figures: amounts drawn in a mismatched font",
      "Gewijzigde bedragen: in een afwijkend lettertype gezet",
      "Cifre alterate: importi in un carattere non coerente",
      "Montants modifiés : dessinés dans une police discordante",
      "Veränderte Beträge: in abweichender Schrift gesetzt",
      "Cifras alteradas: importes en una fuente discordante",
      "Valores alterados: montantes num tipo de letra discordante"}},
    {"METADATA_TOOL_MISMATCH",
     {"Document metadata names two different tools",
      "Metagegevens van het document noemen twee verschillende programma's",
      "I metadati del documento indicano due strumenti diversi",
      "Les métadonnées du document citent deux outils différents",
      "Die Metadaten nennen zwei verschiedene Programme",
      "Los metadatos del documento citan dos herramientas distintas",
      "Os metadados do documento indicam duas ferramentas diferentes"}},
    {"MODIFIED_AFTER_CREATION",
     {"Modified after it was created", "Gewijzigd na het aanmaken", "Modificato dopo la creazione",
      "Modifié après sa création", "Nach der Erstellung geändert",
      "Modificado después de su creación", "Modificado depois de criado"}},
    {"INCREMENTAL_UPDATE",
     {"Document was re-saved after creation", "Document is na het aanmaken opnieuw opgeslagen",
      "Documento salvato di nuovo dopo la creazione", "Document réenregistré après sa création",
      "Dokument nach der Erstellung erneut gespeichert",
      "Documento guardado de nuevo tras su creación",
      "Documento guardado novamente após a criação"}},
    {"EMBEDDED_JAVASCRIPT",
     {"Contains embedded scripts", "Bevat ingesloten scripts", "Contiene script incorporati",
      "Contient des scripts intégrés", "Enthält eingebettete Skripte",
      "Contiene scripts incrustados", "Contém scripts incorporados"}},
};

// Turns a language code into the slot used to read `texts`, for both the wording table and the
// finding titles. The comparison is exact, so "NL" or "nl-NL" does not match "nl"; code that
// starts from a raw user setting has to normalise it first, as checks_for and
// build_integrity_certificates do.
size_t language_index(std::string_view lang) {
    // The position found here is used directly as a subscript into `texts`, without a further
    // bounds check. The order of kLanguages therefore has to stay the order of the tables above,
    // and a language added there needs an eighth text in the entries of both tables.
    for (size_t i = 0; i < i18n::kLanguages.size(); ++i)
        if (i18n::kLanguages[i] == lang) return i;
    // An unknown code gives 0, the same answer as English, so callers cannot tell the two apart.
    // That keeps the subscript valid for whatever code comes in, and it sends finding_title down
    // its English path, where the finding's own title comes first.
    return 0;
}

}  // namespace

// Gives callers a view of the whole wording table, for instance to walk over its keys. The finding
// titles are not part of it, since they sit in a separate array.
std::span<const i18n::TranslationEntry> certificate_texts() {
    // The span owns nothing and copies nothing. It points at an array with static storage, so it
    // stays valid for the whole run of the program and may be kept by the caller.
    return kTexts;
}

// Scans the table from the top and answers from the first entry whose key is equal. For "st_pass"
// in "de" the index is 4 and the result is "BESTANDEN"; with the unknown code "xx" the index is 0
// and the result is "PASS". The lookup does not fail or throw for a missing key, so a misspelt one
// only becomes visible in the printed page. The text comes back as plain text, and append_page
// escapes it before it goes into a paragraph or cell.
std::string certificate_text(std::string_view key, std::string_view lang) {
    // The slot is worked out once, before the scan, because it depends on the language alone and
    // is the same for whichever entry matches.
    const size_t index = language_index(lang);
    for (const auto& e : kTexts) {
        // Keys are compared whole and with case. Because the first match returns, a second entry
        // with the same key further down would have no effect.
        if (e.key != key) continue;
        // A blank text counts as not translated, so a new key can be added in English first with
        // the other slots left empty. A certificate in Dutch then shows the English words for that
        // key instead of an empty cell.
        if (!e.texts[index].empty()) return std::string(e.texts[index]);
        // The English text is returned without a test for blank, as there is nothing further to
        // fall back on within the entry. Slot 0 must therefore be filled for each key.
        return std::string(e.texts[0]);
    }
    // Handing back the key keeps the label visible when no entry exists. A status "foo", for
    // example, would be looked up as "st_foo" by status_word and be printed as "st_foo" in the
    // result column.
    return std::string(key);
}

// Chooses between the table and the finding's own title, and the order differs by language. For
// NO_TEXT_LAYER in "de" the index is 4, so the German table text wins even when the finding
// carries a title. In "en" the index is 0, the table is passed over at first, and the finding's
// title is used as it stands. A code absent from the table gives that same title in all languages.
// The tampering check joins these titles into its detail text.
std::string finding_title(const AuthenticityFinding& finding, std::string_view lang) {
    // A match in a language other than English returns its slot at once, without the blank test
    // that certificate_text makes. Entries of kFindingTitles therefore need all seven texts; an
    // empty one would leave a gap in the list of indicators.
    const size_t index = language_index(lang);
    // English is the analyser's own wording; a code without a translation keeps it too.
    if (index > 0)
        for (const auto& e : kFindingTitles)
            if (e.key == finding.code) return std::string(e.texts[index]);
    // Reached in English, for an unknown language, or when the code has no entry. The title is the
    // analyser's wording, so in those cases it takes precedence over the English text in the
    // table.
    if (!finding.title.empty()) return finding.title;
    // Matters when the finding came without a title: the English slot then stands in for it, so a
    // known code still reads as a sentence.
    for (const auto& e : kFindingTitles)
        if (e.key == finding.code) return std::string(e.texts[0]);
    // The bare code is the last resort, for a finding that has neither a title nor an entry in the
    // table. It keeps the indicator recognisable in the list, where an empty string would leave
    // only a separator.
    return finding.code;
}

}  // namespace kestrova::reports::certificate
